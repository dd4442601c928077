// A small SSH server for tests, built on libssh's server API: it logs users
// in only by keyboard-interactive prompts that its command line gives, writes
// every answer it receives to its log (and sends the banner text given before
// the login, as OpenSSH's "Banner" does), and serves the SFTP subsystem through
// OpenSSH's sftp-server. Each connection runs in a process of its own.
//
//   fennoxer_kbdint_sshd --log FILE --root FOLDER [--port N]
//                        [--name TEXT] [--instruction TEXT] [--banner TEXT]
//                        (--hidden PROMPT ANSWER | --shown PROMPT ANSWER)...
//
// --hidden asks without echo, --shown with echo; the login succeeds when
// every answer equals the expected one. The log gets one line per round:
// "answers<TAB>a1<TAB>a2..." and then "login ok" or "login refused". The
// host key is an ed25519 key made at start. Listens on 127.0.0.1 only (on a
// free port without --port) and prints "port N" once it listens.

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each accepted connection is served in a forked child, which runs key exchange, then
// authenticate, then openSftpChannel, then serveSftp, each reading libssh messages from the same
// session in turn. The global options are filled once by parse before any fork and feed every
// step: the prompts, banner, log path and SFTP root. writeLog reopens the log by path on every
// call, so all connection processes append to one file. serveSftp relays bytes between the channel
// and a child sftp-server through two pipes until either side ends.
struct Prompt {
    std::string text;
    std::string answer;
    bool echo = false;
};

struct Options {
    std::string port, log, root, name, instruction, banner;
    std::vector<Prompt> prompts;
};

// Global so every forked child sees what parse set; only parse writes it, before the first fork.
Options options;

void writeLog(const std::string& line)
{
    // Reopening in append mode for each line lets separate connection processes add lines without
    // sharing a handle; a failed open drops the line.
    if (FILE* f = std::fopen(options.log.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

bool authenticate(ssh_session session)
{
    ssh_set_auth_methods(session, SSH_AUTH_METHOD_INTERACTIVE);
    // With no banner given the flag starts true, so no banner is sent.
    bool bannerSent = options.banner.empty();
    // Only answered rounds count, so 20 refused answer rounds end the login; prompt requests and
    // other messages do not advance the counter.
    for (int attempts = 0; attempts < 20;) {
        ssh_message msg = ssh_message_get(session);
        if (!msg)
            return false;
        // The banner goes out with the first auth request of any method, before that request is
        // answered.
        if (!bannerSent && ssh_message_type(msg) == SSH_REQUEST_AUTH) {
            ssh_string text = ssh_string_from_char(options.banner.c_str());
            ssh_send_issue_banner(session, text);
            ssh_string_free(text);
            bannerSent = true;
        }
        bool ok = false;
        if (ssh_message_type(msg) == SSH_REQUEST_AUTH && ssh_message_subtype(msg) == SSH_AUTH_METHOD_INTERACTIVE) {
            // A first keyboard-interactive request carries no answers: it is answered with the
            // prompts, and the client's response arrives as a later message.
            if (!ssh_message_auth_kbdint_is_response(msg)) {
                std::vector<const char*> texts;
                std::vector<char> echo;
                for (const Prompt& p : options.prompts) {
                    texts.push_back(p.text.c_str());
                    echo.push_back(p.echo ? 1 : 0);
                }
                ssh_message_auth_interactive_request(msg, options.name.c_str(), options.instruction.c_str(),
                                                     unsigned(texts.size()), texts.data(), echo.data());
                ssh_message_free(msg);
                continue;
            }
            ++attempts;
            const int n = ssh_userauth_kbdint_getnanswers(session);
            std::string line = "answers";
            // A wrong answer count refuses even if each given answer matches; for example, two
            // prompts and one answer leave ok false.
            ok = n == int(options.prompts.size());
            for (int i = 0; i < n; ++i) {
                const char* a = ssh_userauth_kbdint_getanswer(session, unsigned(i));
                line += '\t';
                line += a ? a : "";
                // Answers beyond the prompt count are logged but not compared; a null answer is
                // logged as empty and refuses the login.
                if (i < int(options.prompts.size()) && (!a || options.prompts[size_t(i)].answer != a))
                    ok = false;
            }
            writeLog(line);
            writeLog(ok ? "login ok" : "login refused");
            if (ok) {
                ssh_message_auth_reply_success(msg, 0);
                ssh_message_free(msg);
                return true;
            }
        } else if (ssh_message_type(msg) == SSH_REQUEST_AUTH) {
            // Other methods are told that only keyboard-interactive is accepted; the default reply
            // below sends the failure.
            ssh_message_auth_set_methods(msg, SSH_AUTH_METHOD_INTERACTIVE);
        }
        // Also reached after a refused round, so the client gets a failure and may try again.
        ssh_message_reply_default(msg);
        ssh_message_free(msg);
    }
    return false;
}

// Waits for a session channel and its "sftp" subsystem request.
ssh_channel openSftpChannel(ssh_session session)
{
    ssh_channel channel = nullptr;
    for (;;) {
        ssh_message msg = ssh_message_get(session);
        if (!msg)
            return nullptr;
        // Only the first session channel is accepted; later open requests get the default reply.
        if (!channel && ssh_message_type(msg) == SSH_REQUEST_CHANNEL_OPEN
            && ssh_message_subtype(msg) == SSH_CHANNEL_SESSION) {
            channel = ssh_message_channel_request_open_reply_accept(msg);
            ssh_message_free(msg);
            continue;
        }
        if (channel && ssh_message_type(msg) == SSH_REQUEST_CHANNEL
            && ssh_message_subtype(msg) == SSH_CHANNEL_REQUEST_SUBSYSTEM
            && std::strcmp(ssh_message_channel_request_subsystem(msg), "sftp") == 0) {
            ssh_message_channel_request_reply_success(msg);
            ssh_message_free(msg);
            return channel;
        }
        ssh_message_reply_default(msg);
        ssh_message_free(msg);
    }
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    // Repeats after short writes; a write of zero or an error yields false.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Carries the channel's bytes to sftp-server and its answers back.
void serveSftp(ssh_session session, ssh_channel channel)
{
    int toServer[2], fromServer[2];
    if (pipe(toServer) != 0 || pipe(fromServer) != 0)
        return;
    const pid_t child = fork();
    // In the child the pipes become stdin and stdout of sftp-server, confined to --root by -d; if
    // exec fails the child exits with 127, its pipe closes and the parent's read of 0 ends the
    // relay.
    if (child == 0) {
        dup2(toServer[0], 0);
        dup2(fromServer[1], 1);
        close(toServer[1]);
        close(fromServer[0]);
        execl("/usr/lib/openssh/sftp-server", "sftp-server", "-d", options.root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes the child's ends so that reading fromServer sees end of file once
    // sftp-server exits.
    close(toServer[0]);
    close(fromServer[1]);
    char buffer[65536];
    bool open = true;
    while (open) {
        pollfd fds[2] = {{ssh_get_fd(session), POLLIN, 0}, {fromServer[0], POLLIN, 0}};
        ::poll(fds, 2, 20);
        // POLLHUP is included so a finished sftp-server is noticed: the read then returns 0 and
        // the relay stops.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(fromServer[0], buffer, sizeof buffer);
            if (n <= 0 || ssh_channel_write(channel, buffer, uint32_t(n)) == SSH_ERROR)
                break;
        }
        for (;;) {
            // Drains all channel data available now; a read of 0 without end of file or close only
            // ends this turn.
            const int n = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!writeAll(toServer[1], buffer, n))
                    open = false;
                continue;
            }
            if (n == SSH_ERROR || ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel))
                open = false;
            break;
        }
    }
    close(toServer[1]);
    close(fromServer[0]);
    // SIGCHLD was reset to its default in this child, so waitpid can reap sftp-server here.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
}

void serve(ssh_session session)
{
    // On any failure the caller still disconnects and frees the session.
    if (ssh_handle_key_exchange(session) != SSH_OK)
        return;
    if (!authenticate(session))
        return;
    if (ssh_channel channel = openSftpChannel(session)) {
        serveSftp(session, channel);
        ssh_channel_free(channel);
    }
}

bool parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument into out; at the end of argv it fails, and a plain option
        // without a value then falls to the final return false.
        const auto next = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        if (arg == "--port" && next(options.port))
            continue;
        if (arg == "--log" && next(options.log))
            continue;
        if (arg == "--root" && next(options.root))
            continue;
        if (arg == "--name" && next(options.name))
            continue;
        if (arg == "--instruction" && next(options.instruction))
            continue;
        if (arg == "--banner" && next(options.banner))
            continue;
        // Each --hidden or --shown consumes two arguments, so prompts keep command-line order.
        if (arg == "--hidden" || arg == "--shown") {
            Prompt p;
            p.echo = arg == "--shown";
            if (!next(p.text) || !next(p.answer))
                return false;
            options.prompts.push_back(p);
            continue;
        }
        return false;
    }
    // Port 0 lets the system pick a free port, which main reports after listening.
    if (options.port.empty())
        options.port = "0";
    return !options.log.empty() && !options.root.empty() && !options.prompts.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (!parse(argc, argv)) {
        std::fprintf(stderr, "usage: fennoxer_kbdint_sshd --log FILE --root FOLDER [--port N] "
                             "[--name T] [--instruction T] [--banner T] (--hidden|--shown PROMPT ANSWER)...\n");
        return 2;
    }
    // Ignoring SIGCHLD lets exited connection processes be reaped without waiting on them.
    signal(SIGCHLD, SIG_IGN); // the connection processes end on their own
    ssh_init();
    ssh_key key = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK)
        return 1;
    ssh_bind bind = ssh_bind_new();
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDPORT_STR, options.port.c_str());
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key);
    if (ssh_bind_listen(bind) < 0) {
        std::fprintf(stderr, "listen: %s\n", ssh_get_error(bind));
        return 1;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Reads the port actually bound, which differs from the option when it was 0.
    if (getsockname(ssh_bind_get_fd(bind), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    std::printf("port %d\n", int(ntohs(address.sin_port)));
    // Flushed so a process reading the pipe sees the line at once.
    std::fflush(stdout);
    for (;;) {
        ssh_session session = ssh_new();
        if (ssh_bind_accept(bind, session) != SSH_OK) {
            ssh_free(session);
            continue;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            signal(SIGCHLD, SIG_DFL);
            // The child drops the listening socket, serves one session and leaves with _exit,
            // skipping exit handlers.
            ssh_bind_free(bind);
            serve(session);
            ssh_disconnect(session);
            ssh_free(session);
            _exit(0);
        }
        // The parent frees its copy of the session; the connection continues in the child.
        ssh_free(session);
    }
}
