// Helpers for server tests: a scoped CGI environment and a captured response.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/std_output.h"
#include "server/cgi_env.h"
#include "server/response_buffer.h"

// Sets CGI variables for one test and clears every variable the tests use.
class ScopedCgiEnv {
public:
    ScopedCgiEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const char* name : kNames) unsetenv(name);
        // A null value leaves the variable unset.
        for (auto& [name, value] : vars)
            if (value != nullptr) setenv(name, value, 1);
        ForgetBrowserTests();
    }
    ~ScopedCgiEnv() {
        for (const char* name : kNames) unsetenv(name);
        ForgetBrowserTests();
    }

private:
    static constexpr const char* kNames[] = {
        "REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH", "HTTP_COOKIE",
        "HTTP_USER_AGENT", "HTTP_REFERER", "SCRIPT_NAME", "SERVER_NAME", "SERVER_PORT",
        "SERVER_SOFTWARE", "PATH_INFO", "PATH_TRANSLATED", "DOCUMENT_ROOT", "HTTPS"};
};

// Points a response's output stream at a temporary file and reads back the exact bytes.
class CapturedOutput {
public:
    explicit CapturedOutput(HResponse& response) : m_response(response), m_file(std::tmpfile()), m_out(fileno(m_file)) {
        m_response.SetOutputStream(&m_out);
    }
    ~CapturedOutput() {
        m_response.SetOutputStream(nullptr);
        std::fclose(m_file);
    }
    std::string Bytes() {
        m_out.Flush();
        std::string s;
        char buf[4096];
        off_t at = 0;
        ssize_t n;
        while ((n = pread(fileno(m_file), buf, sizeof buf, at)) > 0) {
            s.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return s;
    }

private:
    HResponse& m_response;
    FILE* m_file;
    platform::TextModeOutput m_out;
};

// A request body served from a temporary file as the request input.
class BodyInput {
public:
    explicit BodyInput(const std::string& body) : m_file(std::tmpfile()) {
        fwrite(body.data(), 1, body.size(), m_file);
        fflush(m_file);
        rewind(m_file);
        lseek(fileno(m_file), 0, SEEK_SET);
    }
    ~BodyInput() { std::fclose(m_file); }
    int fd() const { return fileno(m_file); }

private:
    FILE* m_file;
};
