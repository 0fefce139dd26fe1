@echo off
rem The last run's status of Bremtide, by hand. It is in the 32-bit view of the registry (HKLM\SOFTWARE\Wow6432Node\Corvanel\Bremtide\Status in the 64-bit regedit);
rem /reg:32 reads that view on 64-bit Windows and changes nothing on 32-bit Windows.

rem Every value of the last run on this machine:
reg query "HKLM\SOFTWARE\Corvanel\Bremtide\Status" /reg:32

rem Only the outcome code:
rem   1: calibrated: every touch controller that asked for calibration is calibrated and its record saved
rem   2: not done: a controller's calibration is not done (see Controllers); the run-once value stays, and the next logon tries again
rem   3: not done, and the tries allowed are spent: the run-once value is removed and no logon tries again; a technician is needed
rem   4: not done: the driver library is missing or lacks an operation; the next logon tries again
rem   5: not done: the driver library reported no touch controller; the next logon tries again
rem   6: not done: the vendor's touch utility was running, and the run ended at once; the next logon tries again
rem   7: not done: the run lacked the administrator rights to save its work (the record, or the run-once value's removal); the next logon tries again
rem   8: not done: the run failed (out of memory, or an unexpected error); the next logon tries again
rem   9: not done: the run started in a remote session and ended at once; the next logon at the console tries again
rem   10: waiting for the driver library: it is missing or lacks an operation, so the run showed nothing and spent no try; the run-once value stays, and the next logon looks again
rem   11: waiting for a controller: the driver library reported none that the run could calibrate (none at all, or only ones passed over or dropped at discovery), so it showed nothing and spent no try; the next logon looks again
rem   12: calibrated, but the run-once value could not be removed: the next logon runs Bremtide again
rem   13: ended without its closing: the run that began at EndedAt never reached its end (a crash, a power cut or the process was ended); it counts as a try
rem   14: not done, the tries allowed are spent, and the run-once value could not be removed for want of administrator rights: later logons end at once without trying; an administrator must log on once, or remove the value
rem   15: not done by a run by hand: no run-once value was armed, so no try counted and no logon tries again
reg query "HKLM\SOFTWARE\Corvanel\Bremtide\Status" /v Outcome /reg:32

rem The same of another machine (an administrator there, its Remote Registry
rem service running); put its name for MACHINE:
reg query "\\MACHINE\HKLM\SOFTWARE\Corvanel\Bremtide\Status" /reg:32
reg query "\\MACHINE\HKLM\SOFTWARE\Corvanel\Bremtide\Status" /v Controllers /reg:32
