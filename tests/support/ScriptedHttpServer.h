// A local HTTP server for the tests of the HTTP client: a Python program on 127.0.0.1 (a port the system picks) that
// records each connection's raw request and answers it with the next scripted reply, byte for byte, in the pieces
// the script gives and with a pause between them, then closes (or holds the connection open until the client
// closes). Python speaks TCP independently of the program's client, so the bytes on the wire are what is compared.
#pragma once

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace SxTest {

class ScriptedHttpServer {
public:
    struct Reply {
        std::vector<std::string> Pieces; // sent one after the other
        double Pause = 0.01;             // seconds between two pieces
        bool Hold = false;               // keep the connection open after the last piece until the client closes
        size_t FillBytes = 0;            // then this many bytes of "x" lines, for replies too large to script
    };

    // Reply i answers connection i; the last reply answers every later one.
    explicit ScriptedHttpServer(const std::vector<Reply>& replies)
    {
        script_ = ScratchPath("replies.txt");
        record_ = ScratchPath("requests.bin");
        program_ = ScratchPath("server.py");
        std::ofstream(program_) << kProgram;
        WriteScript(replies);
        Start();
    }
    ~ScriptedHttpServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }
    // "127.0.0.1:port", as a URL's host or a proxy setting.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The raw requests received so far, in order.
    std::vector<std::string> Requests() const
    {
        std::ifstream in(record_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> requests;
        size_t at = 0;
        while (at + 4 <= bytes.size()) {
            const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
            const uint32_t size = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
            if (at + 4 + size > bytes.size())
                break;
            requests.push_back(bytes.substr(at + 4, size));
            at += 4 + size;
        }
        return requests;
    }

private:
    // One reply per line: the pause, the hold flag, the fill size, then each piece in hexadecimal.
    void WriteScript(const std::vector<Reply>& replies)
    {
        std::ofstream out(script_);
        for (const Reply& reply : replies) {
            out << reply.Pause << ' ' << (reply.Hold ? 1 : 0) << ' ' << reply.FillBytes;
            for (const std::string& piece : reply.Pieces) {
                out << ' ';
                for (const char c : piece) {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
                    out << hex;
                }
                if (piece.empty())
                    out << '-';
            }
            out << '\n';
        }
    }

    void Start()
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::string python = "python3";
        std::vector<char*> argv = {python.data(), program_.data(), script_.data(), record_.data(), nullptr};
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out_ = pipeFds[0];
        ReadPort();
    }

    // The program prints "PORT <n>" once it listens, or ends and closes the pipe when it cannot. That is the condition
    // waited for; the bound only keeps a hung interpreter from hanging the suite, and is far beyond what a loaded
    // machine needs to start one (an interpreter behind a version manager's shim alone took seconds there).
    void ReadPort()
    {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c[64];
            const ssize_t n = read(out_, c, sizeof c);
            if (n <= 0)
                break;
            line.append(c, static_cast<size_t>(n));
        }
        if (line.rfind("PORT ", 0) == 0)
            port_ = std::stoi(line.substr(5));
    }

    static constexpr const char* kProgram = R"PY(
import socket, sys, threading, time

script_path, record_path = sys.argv[1], sys.argv[2]
replies = []
for line in open(script_path):
    words = line.split()
    if len(words) < 3:
        continue
    pieces = [b"" if w == "-" else bytes.fromhex(w) for w in words[3:]]
    replies.append((float(words[0]), words[1] == "1", int(words[2]), pieces))
lock = threading.Lock()
count = [0]

def read_request(conn):
    conn.settimeout(5)
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data

def serve(conn):
    request = read_request(conn)
    with lock:
        index = min(count[0], len(replies) - 1)
        count[0] += 1
        with open(record_path, "ab") as f:
            f.write(len(request).to_bytes(4, "big") + request)
    pause, hold, fill, pieces = replies[index]
    try:
        for i, piece in enumerate(pieces):
            if i:
                time.sleep(pause)
            conn.sendall(piece)
        line = b"x" * 998 + b"\r\n"
        while fill > 0:
            conn.sendall(line[:fill])
            fill -= min(fill, len(line))
        if hold:
            conn.settimeout(30)
            while conn.recv(4096):
                pass
    except OSError:
        pass
    conn.close()

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(16)
print("PORT %d" % server.getsockname()[1], flush=True)
while True:
    conn, _ = server.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

    std::string script_, record_, program_;
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

} // namespace SxTest
