@echo off
rem The last run's status of Bremtide, by hand. It is in the 32-bit view of the
rem registry (HKLM\SOFTWARE\Wow6432Node\... in the 64-bit regedit); /reg:32
rem reads that view on 64-bit Windows and changes nothing on 32-bit Windows.

rem Every value of the last run on this machine:
reg query "HKLM\SOFTWARE\Corvanel\Bremtide\Status" /reg:32

rem Only the outcome code (1: calibrated; 3: the tries are spent, a technician is needed):
reg query "HKLM\SOFTWARE\Corvanel\Bremtide\Status" /v Outcome /reg:32

rem The same of another machine (an administrator there, its Remote Registry
rem service running); put its name for MACHINE:
reg query "\\MACHINE\HKLM\SOFTWARE\Corvanel\Bremtide\Status" /reg:32
reg query "\\MACHINE\HKLM\SOFTWARE\Corvanel\Bremtide\Status" /v Controllers /reg:32
