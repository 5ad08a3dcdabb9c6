// Small readers of the CGI environment and the host: document root, script folder, web server,
// browser, free disk space and the operating system's name.
#pragma once

#include <cstdint>
#include <string>

bool GetDocumentRoot(std::string& out);
bool GetScriptDirectory(std::string& out);
bool IsApacheServer();

// Browser tests on HTTP_USER_AGENT; some keep their first answer for the whole process.
bool IsMac();
bool IsMSIE();
bool IsMSIE50();
bool IsNetscape3();
bool IsNetscape4();
bool IsNetscape6();
bool IsSafari();
bool IsNetscapeBrowser();
bool IsMSIE7();
bool IsFirefox2();
bool IsMacFirefox();
bool IsMSIE55();
bool IsMacNetscape();
bool IsMSIE6();
bool IsFirefox();
// Forgets the kept answers, for a process that reads more than one environment (the tests).
void ForgetBrowserTests();

// Free bytes available to the caller on the current directory's file system, as two halves.
bool LoadGetDiskFreeSpaceEx(uint32_t& high, uint32_t& low);
// The free bytes, or -1 for 2 GB and more.
bool GetDiskFreeSpace(int32_t& out);
// The same reduction, for the halves the query gave.
int32_t ReduceDiskFreeSpace(uint32_t high, uint32_t low);

// The operating system's name; one shared text that the caller copies.
const std::string& GetServerOSText();
