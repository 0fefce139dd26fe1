# Intune Remediations: the detection script of "Bremtide: calibrated"
# (Devices > Scripts and remediations > Create), with no remediation script: it
# reports each device's outcome. Run it as the system; either PowerShell host
# will do. It reads the last run's status of Bremtide, HKLM\SOFTWARE\Corvanel\Bremtide\Status, in
# the 32-bit view of the registry (HKLM\SOFTWARE\Wow6432Node\Corvanel\Bremtide\Status in the 64-bit regedit), writes one line
# ("Outcome 2: not done: ..."), and ends with 0 (no issue) for outcome 1 only;
# every other code, or no status, is an issue (exit code 1).
$meanings = @{
    1 = 'calibrated: every touch controller that asked for calibration is calibrated and its record saved'
    2 = 'not done: a controller''s calibration is not done (see Controllers); the run-once value stays, and the next logon tries again'
    3 = 'not done, and the tries allowed are spent: the run-once value is removed and no logon tries again; a technician is needed'
    4 = 'not done: the driver library is missing or lacks an operation; the next logon tries again'
    5 = 'not done: the driver library reported no touch controller; the next logon tries again'
    6 = 'not done: the vendor''s touch utility was running, and the run ended at once; the next logon tries again'
    7 = 'not done: the run lacked the administrator rights to save its work (the record, or the run-once value''s removal); the next logon tries again'
    8 = 'not done: the run failed (out of memory, or an unexpected error); the next logon tries again'
    9 = 'not done: the run started in a remote session and ended at once; the next logon at the console tries again'
    10 = 'waiting for the driver library: it is missing or lacks an operation, so the run showed nothing and spent no try; the run-once value stays, and the next logon looks again'
    11 = 'waiting for a controller: the driver library reported none that the run could calibrate (none at all, or only ones passed over or dropped at discovery), so it showed nothing and spent no try; the next logon looks again'
    12 = 'calibrated, but the run-once value could not be removed: the next logon runs Bremtide again'
    13 = 'ended without its closing: the run that began at EndedAt never reached its end (a crash, a power cut or the process was ended); it counts as a try'
    14 = 'not done, the tries allowed are spent, and the run-once value could not be removed for want of administrator rights: later logons end at once without trying; an administrator must log on once, or remove the value'
    15 = 'not done by a run by hand: no run-once value was armed, so no try counted and no logon tries again'
}
$registry = [Microsoft.Win32.RegistryKey]::OpenBaseKey([Microsoft.Win32.RegistryHive]::LocalMachine,
    [Microsoft.Win32.RegistryView]::Registry32)
$status = $registry.OpenSubKey('SOFTWARE\Corvanel\Bremtide\Status')
$code = $null
if ($null -ne $status) {
    $code = $status.GetValue('Outcome')
    $status.Close()
}
$registry.Close()
if ($null -eq $code) {
    Write-Output 'No outcome: Bremtide has not run to an end on this device yet'
    exit 1
}
Write-Output ('Outcome {0}: {1}' -f $code, $meanings[[int]$code])
if ($code -eq 1) { exit 0 }
exit 1
