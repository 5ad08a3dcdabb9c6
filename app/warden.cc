// The warm `db`'s warden (server/warm_parent.h): a program of its own beside `db`, so that it
// outlives every `db` process and starts a keeper again on the socket.
#include "server/warm_parent.h"

int main(int, char** argv) { return RunWarmWarden(argv); }
