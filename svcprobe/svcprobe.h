/* The installer's probe library: the web server's service, the uninstall entry of an
   installed product, the local host, and the kind of web server answering on a host.
   Texts are NUL-terminated byte strings; text arguments must not be null. Error outputs
   carry errno values. */
#ifndef SVCPROBE_SVCPROBE_H
#define SVCPROBE_SVCPROBE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the service restart minutes after a failure. 1 on success; 0 with *error set. */
int32_t set_service_restartable(const char* service, int32_t minutes, int32_t* error);

/* 1 with *state set (1 stopped, 2 starting, 3 stopping, 4 running); 0 on failure, with
   *state set to the error when the service could not be found or queried, and left
   alone when no service manager runs. */
int32_t get_service_status(const char* service, int32_t* state);

/* Copies the uninstall command of the first product named display_name (exact bytes)
   into out, which holds out_size bytes; writes "" when there is none or it does not fit. */
void get_uninstall_str(const char* display_name, char* out, size_t out_size);

/* The local host's name and its IPv4 address in dotted form, each into a buffer of the
   given size. 0 on success; -1 on failure or when either does not fit (nothing written). */
int32_t get_localhost_info(char* host, size_t host_size, char* address, size_t address_size);

/* The kind of web server answering on port 80 of host (a dotted IPv4 address or a name):
   1 "microsoft-iis", 2 "torvik-ws", 3 "apache/2", 4 "apache", 5 "lotus", whichever occurs
   first in its reply to a HEAD request; 0 when none occurs; -1 on failure or timeout. */
int32_t get_server_name(const char* host);

#ifdef __cplusplus
}
#endif

#endif
