// The one application object of the program, which may start the program
// again with administrator rights when a run lacks them.
#include "auto_cal_app.h"

CAutoCalApp theApp(elevation::StartThisProgramElevated);
