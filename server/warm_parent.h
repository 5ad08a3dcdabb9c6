// `db` kept warm: the web server starts one long-lived parent on its SCGI socket, which forks
// children ahead of demand. Each child accepts one connection, makes it the CGI frame of that
// request (the environment from the SCGI headers, the body on standard input, the answer on
// standard output), runs the same request cycle as a CGI process and ends. The parent runs no
// request code and opens no store: what it built before serving (the wiring, parsed templates)
// reaches every child as a copy-on-write image, and nothing a request does reaches the next.
#pragma once

#include <cstdint>
#include <functional>

struct HWarmParentLimits {
    // Children waiting for a connection, so that a request does not wait for a fork.
    int32_t spareChildren = 4;
    // Children at once, waiting and serving: further connections wait in the socket's queue.
    int32_t maxChildren = 24;
    // A child that has not read its request's headers this many seconds after taking the
    // connection ends, so that silent connections cannot hold every child.
    int32_t headerSeconds = 5;
    // A child still serving after this many seconds is ended, by its own timer, which runs also
    // when its parent is gone; the uploads of its request go with it. The web server drops a
    // client that got no byte for 360 seconds (its write-idle limit), as it does with a CGI
    // process.
    int32_t requestSeconds = 360;
};

// Tests only: a test build of the program installs one to change a child's time limit as the
// child takes its request (it answers the seconds to use, given the limit). Null (the default)
// keeps the limit.
void SetRequestLimitHook(int32_t (*hook)(int32_t seconds));

// What RunWarmParent answers when its keeper is gone: the caller takes the keeper's place.
inline constexpr int kWarmKeeperGone = 3;

// Serves the listening socket until SIGTERM or SIGINT, then sends SIGTERM to its children and
// answers 0; or until its keeper is gone: then it takes the keeper's place when that is free and
// answers kWarmKeeperGone, or answers 0 when another process took it; its waiting children go and
// those serving finish. serve runs in a child with its request in place and answers the process's
// exit status once the answer is written. A child that cannot read its request's headers ends
// without an answer. A child that crashes or is killed ends only its own request; the parent
// replaces it. A child takes a connection only when one waits and ends when its parent is gone, so
// that no child takes a connection it does not answer, neither one killed while it waits nor one
// whose parent dies. When the parent is gone together with its keeper, one of its children answers
// kWarmKeeperGone instead, in the parent's stead: a waiting child at once, a serving one once its
// answer is complete (its standard input is the listening socket again then).
int RunWarmParent(int listenFd, const HWarmParentLimits& limits, const std::function<int()>& serve);

// The environment entry by which a keeper's program knows that it is to be the parent; its value
// is the keeper's pid.
inline constexpr char kWarmParentMark[] = "WEBDB_WARM_PARENT";

// The process the web server starts: it keeps a parent on the socket (standard input) by running
// program (argv, the executable's file as it is on disk now, so a new build is taken) with
// kWarmParentMark set, and runs it again whenever it ends (at once when it was killed, else at
// most once a second, answering the connections meanwhile with a Japanese 503 page that says the
// program cannot start, and at once when the program file changes), until SIGTERM or SIGINT, which it passes on to the parent before it answers
// 0, or until the web server is gone. The socket and the connections waiting on it stay open
// meanwhile. (The web server starts its program again when it ends only if nothing holds the
// socket by then, and never after it once found it held: a process being killed still holds it.
// So the keeper is what survives a killed parent, and a keeper that is gone is replaced by one of
// the processes left: its parent, or else one of the parent's children, whichever takes the
// keeper's place first; the others go once a keeper in that place has started a parent after
// their own. One process alone holds it, also
// when the keeper, the parent and the one that took the place are killed in any order.)
int RunWarmKeeper(char** argv);

// The warden's program: a file of this name beside `db`, which the keeper starts (in a session
// of its own) when none runs. Not `db` itself, so that what ends every `db` process (a kill by
// name, a memory killer taking their process group) leaves it.
inline constexpr char kWarmWardenFile[] = "warden";

// The warden (argv: its own file, then the program to run as the keeper): it holds the socket
// (standard input) and the keeper's place, runs no request, and whenever the place is free
// starts program as a keeper, which takes the place unless a process left of the old one took
// it first. A program that cannot start (it ends by itself with a failure soon after its start,
// the place still free) is tried again after a pause that doubles up to a minute, at once when
// its file changes; meanwhile the warden answers the connections with the Japanese 503 page, and
// logs the failure with what the program printed on standard error, once for each change. The
// keeper watches the warden and starts another the moment it ends. It ends when the web server
// is gone, or when another warden runs.
int RunWarmWarden(char** argv);

// Called by a parent or child that answered kWarmKeeperGone: becomes the keeper over the same
// socket (a new process image of program argv, without kWarmParentMark, which keeps the keeper's
// place taken), whose parent is started anew. Answers only when no image could be loaded, after
// running the keeper in this one.
int ReplaceWarmKeeper(char** argv);
