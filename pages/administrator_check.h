// Whether the library administrators chosen in the settings can still log in, checked after
// every change of users, groups, the login method or the administrators themselves.
#pragma once

class HDBSystem;

// The check with its tests: under the login method "Group" (groupTest) some administrator must
// reach the system through a group with members, else HServerException kAdminCannotLogInByGroup;
// under "Text" (accountTest) some administrator must have an account, else
// kAdminCannotLogInByAccount. Nothing is checked when everybody or guests administer, under any
// other login method, or while the users come from the connected Ombrel data. Reads the
// administrators' settings as the system object holds them (loaded first), changes nothing.
void CheckAdministratorsCanLogIn(HDBSystem& system, bool groupTest, bool accountTest);
// The same, only when the settings can be used at all (HDBAdmin::IsValid, asked afresh).
void CheckValidAdministratorsCanLogIn(HDBSystem& system, bool groupTest, bool accountTest);
