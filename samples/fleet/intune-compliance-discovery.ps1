# Intune custom compliance: the discovery script of "Bremtide: calibrated"
# (Endpoint security > Device compliance > Scripts > Add > Windows 10 and later),
# for the rules of intune-compliance-rules.json. Run it as the system (not with
# the logged-on credentials); either PowerShell host will do.
# It reads the last run's status of Bremtide, HKLM\SOFTWARE\Corvanel\Bremtide\Status, in
# the 32-bit view of the registry (HKLM\SOFTWARE\Wow6432Node\Corvanel\Bremtide\Status in the 64-bit regedit), and returns its value Outcome as the setting
# BremtideOutcome, 0 when there is none (the tool has not run to an end on this
# machine yet). The codes:
#   1: calibrated: every touch controller that asked for calibration is calibrated and its record saved
#   2: not done: a controller's calibration is not done (see Controllers); the run-once value stays, and the next logon tries again
#   3: not done, and the tries allowed are spent: the run-once value is removed and no logon tries again; a technician is needed
#   4: not done: the driver library is missing or lacks an operation; the next logon tries again
#   5: not done: the driver library reported no touch controller; the next logon tries again
#   6: not done: the vendor's touch utility was running, and the run ended at once; the next logon tries again
#   7: not done: the run lacked the administrator rights to save its work (the record, or the run-once value's removal); the next logon tries again
#   8: not done: the run failed (out of memory, or an unexpected error); the next logon tries again
#   9: not done: the run started in a remote session and ended at once; the next logon at the console tries again
#   10: waiting for the driver library: it is missing or lacks an operation, so the run showed nothing and spent no try; the run-once value stays, and the next logon looks again
#   11: waiting for a controller: the driver library reported none that the run could calibrate (none at all, or only ones passed over or dropped at discovery), so it showed nothing and spent no try; the next logon looks again
#   12: calibrated, but the run-once value could not be removed: the next logon runs Bremtide again
#   13: ended without its closing: the run that began at EndedAt never reached its end (a crash, a power cut or the process was ended); it counts as a try
#   14: not done, the tries allowed are spent, and the run-once value could not be removed for want of administrator rights: later logons end at once without trying; an administrator must log on once, or remove the value
#   15: not done by a run by hand: no run-once value was armed, so no try counted and no logon tries again
$registry = [Microsoft.Win32.RegistryKey]::OpenBaseKey([Microsoft.Win32.RegistryHive]::LocalMachine,
    [Microsoft.Win32.RegistryView]::Registry32)
$status = $registry.OpenSubKey('SOFTWARE\Corvanel\Bremtide\Status')
$code = 0
if ($null -ne $status) {
    $value = $status.GetValue('Outcome')
    if ($null -ne $value) { $code = [int64]$value }
    $status.Close()
}
$registry.Close()
$hash = @{ BremtideOutcome = $code }
return $hash | ConvertTo-Json -Compress
