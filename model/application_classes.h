// Creating objects of the application's stored classes, whose registrars the process wiring
// (app/) installs: a class that is not registered is a named fault, never a null met later.
#pragma once

class HDatabase;
class HPersist;

// A new object of the class registered under tag, not yet stored (as HDatabase::CreateObject).
// Raises HServerException kClassNotRegistered when no registrar has the tag.
HPersist* CreateApplicationObject(HDatabase* store, const char* tag);
