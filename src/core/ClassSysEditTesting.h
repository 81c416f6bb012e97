#pragma once

// Test-only: forget the settings object, so that the next use reads "KOBManager.INI" and resolves the library anew.
void resetSysEditForTests();
