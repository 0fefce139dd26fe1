// A list of pointers to one class derived from CObject, over the object list:
// CTypedPtrList<CObList, CTouchController*> is a CObList (its block size,
// count, positions and RemoveAll are the base's), and its element members
// take and give TYPE, so that no user of the list casts an element out of it.
// The members of the same names hide the base's, so that an element of
// another class cannot be added by mistake. Elements come back by value: a
// reference to the base's CObject* is no TYPE&.
#pragma once

#include <type_traits>

#include "coblist.h"

template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public BASE_CLASS {
    static_assert(std::is_pointer<TYPE>::value &&
                      std::is_base_of<CObject, typename std::remove_cv<
                                                   typename std::remove_pointer<TYPE>::type>::type>::value,
                  "a typed pointer list holds pointers to a class derived from CObject");

public:
    explicit CTypedPtrList(int blockSize = 10) : BASE_CLASS(blockSize) {}

    POSITION AddTail(TYPE element) { return BASE_CLASS::AddTail(element); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }

    TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
    TYPE GetNext(POSITION& pos) const { return static_cast<TYPE>(BASE_CLASS::GetNext(pos)); }
    TYPE GetAt(POSITION pos) const { return static_cast<TYPE>(BASE_CLASS::GetAt(pos)); }
};
