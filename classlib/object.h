// The root class of the class layer: a virtual destructor so that any object
// can be deleted through a CObject pointer, and no copying.
#pragma once

class CObject {
public:
    CObject() = default;
    virtual ~CObject() = default;

    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};
