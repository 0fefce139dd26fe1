// The one application object of the program.
#include "auto_cal_app.h"

CAutoCalApp theApp;
