/*
 * Builds a small network by running ip commands, then runs servers on it as child processes and
 * tells the caller when they can be used. The Start methods write any configuration into Folder()
 * and, except for StartPppoeServer, hand a command line to StartPeer, which forks it through Spawn
 * and waits with a probe suited to that server. Pids gather in mPeers, and StopAll ends those
 * processes before it removes the folder. BringUp has to come before servers that bind
 * kServerAddress, and MakeBoardNamespace before EnterBoardNamespace. Failures come back as false
 * with the reason in Why.
 */
#include "tests/net/support/TestNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace nettest {
namespace {

/// How long a peer may take to come up (real time).
constexpr int kStartMs = 5000;

// The pointers borrow the strings of Argv, which must stay alive and unchanged while the result is
// in use.
std::vector<char *> ArgvOf(const std::vector<std::string> &Argv) {
  std::vector<char *> Out;
  for (const std::string &Arg : Argv) {
    Out.push_back(const_cast<char *>(Arg.c_str()));
  }
  Out.push_back(nullptr);
  return Out;
}

/// Forks and runs Argv with stdout (and stderr) on a pipe; the child dies with us.
pid_t Spawn(const std::vector<std::string> &Argv, int *Output) {
  int Pipe[2];
  // Close-on-exec keeps these descriptors out of other programs, so a pipe reaches end of file
  // once its own program is gone. The copies dup2 makes as 1 and 2 lack the flag and survive
  // execvp.
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    return -1;
  }
  pid_t Parent = getpid();
  pid_t Pid = fork();
  if (Pid == 0) {
    // The signal covers only a parent death after this call, so the pid taken before the fork
    // shows whether the parent had already gone. Linux ties the signal to the forking thread: a
    // peer started from a short-lived thread dies with that thread.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Parent) {
      _exit(127);
    }
    dup2(Pipe[1], 1);
    dup2(Pipe[1], 2);
    std::vector<char *> Args = ArgvOf(Argv);
    execvp(Args[0], Args.data());
    // Reached only when execvp fails. The caller still gets a valid pid and sees a program that
    // ended with 127, not a -1.
    _exit(127);
  }
  // While the parent held the write end, reading the pipe would never reach end of file.
  close(Pipe[1]);
  if (Pid < 0) {
    close(Pipe[0]);
    return -1;
  }
  *Output = Pipe[0];
  // The caller now owns both the read end and the pid, and has to close the one and wait for the
  // other.
  return Pid;
}

std::string ReadAll(int Fd) {
  std::string Text;
  char Buffer[512];
  ssize_t Got;
  while ((Got = read(Fd, Buffer, sizeof(Buffer))) > 0) {
    Text.append(Buffer, (size_t)Got);
  }
  return Text;
}

/// Waits for a line "ready" on Fd.
bool WaitReady(int Fd, std::string *Seen) {
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
  while (std::chrono::steady_clock::now() < Deadline) {
    pollfd Wait = {Fd, POLLIN, 0};
    // Slices of 50 ms let the loop look at the deadline again; a timeout and an interrupted poll
    // are treated alike.
    if (poll(&Wait, 1, 50) <= 0) {
      continue;
    }
    char Buffer[256];
    ssize_t Got = read(Fd, Buffer, sizeof(Buffer));
    // End of file means the peer closed its output, usually by ending, so the remaining time is
    // not waited out.
    if (Got <= 0) {
      return false;
    }
    Seen->append(Buffer, (size_t)Got);
    // The whole text is searched because a pipe may split the word over two reads, such as "rea"
    // and "dy\n".
    if (Seen->find("ready\n") != std::string::npos) {
      return true;
    }
  }
  return false;
}

/// Connects to the server end's Port until it accepts (nginx has no ready line).
bool ServerAccepts(uint16_t Port) {
  sockaddr_in Server = {};
  Server.sin_family = AF_INET;
  Server.sin_port = htons(Port);
  inet_pton(AF_INET, kServerAddress, &Server.sin_addr);
  // 5000 / 50 gives 100 tries, about five seconds when each connection is refused at once. Every
  // try takes a new socket, as one whose connect failed is not portably reusable.
  for (int Try = 0; Try < kStartMs / 50; Try++) {
    int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) {
      return false;
    }
    bool Up = connect(Socket, reinterpret_cast<sockaddr *>(&Server), sizeof(Server)) == 0;
    close(Socket);
    if (Up) {
      return true;
    }
    usleep(50000);
  }
  return false;
}

/// Asks the server end for a name until an answer comes (dnsmasq has no ready line).
bool ServerAnswers() {
  int Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    return false;
  }
  sockaddr_in Server = {};
  Server.sin_family = AF_INET;
  Server.sin_port = htons(53);
  inet_pton(AF_INET, kServerAddress, &Server.sin_addr);
  // A query for "ready.test" A IN.
  const unsigned char Query[] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 5,    'r',  'e',  'a',  'd',  'y',  4,    't',
                                 'e',  's',  't',  0,    0,    1,    0,    1};
  bool Answered = false;
  // The query is sent again on each pass, since a datagram sent before the server listens is lost.
  // Any reply counts, even one saying the name does not exist, because its content is not read.
  for (int Try = 0; Try < kStartMs / 50 && !Answered; Try++) {
    sendto(Socket, Query, sizeof(Query), 0, reinterpret_cast<sockaddr *>(&Server), sizeof(Server));
    pollfd Wait = {Socket, POLLIN, 0};
    Answered = poll(&Wait, 1, 50) > 0;
  }
  close(Socket);
  return Answered;
}

} // namespace

// The output is drained before the wait: a program that fills the pipe would otherwise block on
// its write and never exit.
bool RunProgram(const std::vector<std::string> &Argv, std::string *Output) {
  int Fd = -1;
  pid_t Pid = Spawn(Argv, &Fd);
  if (Pid < 0) {
    *Output = "cannot start " + Argv[0];
    return false;
  }
  *Output = ReadAll(Fd);
  close(Fd);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// Made on first use. If mkdtemp fails the name stays empty, so callers test for that, and the next
// call tries again.
const std::string &TestNetwork::Folder() {
  if (mFolder.empty()) {
    char Template[] = "/tmp/orn-net-XXXXXX";
    if (mkdtemp(Template) != nullptr) {
      mFolder = Template;
    }
  }
  return mFolder;
}

bool TestNetwork::BringUp(std::string *Why) {
  const std::string Server = std::string(kServerAddress) + "/24";
  const std::string Client = std::string(kClientAddress) + "/24";
  const std::vector<std::vector<std::string>> Steps = {
      {"ip", "link", "set", "lo", "up"},
      {"ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"},
      {"ip", "addr", "add", Server, "dev", "veth0"},
      {"ip", "addr", "add", Client, "dev", "veth1"},
      {"ip", "link", "set", "veth0", "up"},
      {"ip", "link", "set", "veth1", "up"}};
  for (const auto &Step : Steps) {
    std::string Output;
    if (!RunProgram(Step, &Output)) {
      *Why = Step[0] + " " + Step[1] + " " + Step[2] + " failed: " + Output;
      return false;
    }
  }
  return true;
}

bool TestNetwork::StartPeer(const std::vector<std::string> &Argv, Ready How, std::string *Why) {
  int Fd = -1;
  pid_t Pid = Spawn(Argv, &Fd);
  if (Pid < 0) {
    *Why = "cannot start " + Argv[0];
    return false;
  }
  // Recorded before the probe, so that StopAll also ends a peer that never came up.
  mPeers.push_back(Pid);
  std::string Seen;
  bool Up = How == Ready::Line  ? WaitReady(Fd, &Seen)
            : How == Ready::Dns ? ServerAnswers()
                                : ServerAccepts(80);
  // The Dns and Http probes never read the pipe, so the peer's own error text is still in it. The
  // zero timeout takes what is there without blocking on a peer that still runs.
  if (!Up && How != Ready::Line) {
    pollfd Wait = {Fd, POLLIN, 0};
    char Buffer[512];
    ssize_t Got;
    while (poll(&Wait, 1, 0) > 0 && (Got = read(Fd, Buffer, sizeof(Buffer))) > 0) {
      Seen.append(Buffer, (size_t)Got);
    }
  }
  close(Fd);
  if (!Up) {
    *Why = Argv[0] + " did not come up: " + Seen;
  }
  return Up;
}

bool TestNetwork::StartDnsmasq(const std::vector<std::string> &Records, std::string *Why) {
  if (Folder().empty()) {
    *Why = "no folder for the dnsmasq configuration";
    return false;
  }
  std::string Config = Folder() + "/dnsmasq.conf";
  {
    // The stream's block ends before the start below, so the file is flushed and closed when
    // dnsmasq reads it.
    std::ofstream Out(Config);
    // Nothing but the test's records: no upstream, no hosts file, no DHCP.
    Out << "no-resolv\nno-hosts\nno-poll\nbind-interfaces\nlisten-address=" << kServerAddress
        << "\nport=53\nlog-queries\nlog-facility=" << Folder() << "/dnsmasq.log\n";
    for (const std::string &Record : Records) {
      Out << Record << "\n";
    }
  }
  // In the user namespace only root is mapped: dnsmasq keeps the user it runs as.
  return StartPeer({"dnsmasq", "--keep-in-foreground",
                    "--user=", "--group=", "--conf-file=" + Config, "--pid-file="},
                   Ready::Dns, Why);
}

bool TestNetwork::StartResponder(const std::string &Case, std::string *Why) {
  return StartPeer({"/usr/bin/python3", ORN_SOURCE_DIR "/tests/net/support/dns_responder.py",
                    "--listen", kServerAddress, "--case", Case},
                   Ready::Line, Why);
}

bool TestNetwork::StartNginx(const std::string &Root, std::string *Why) {
  if (Folder().empty()) {
    *Why = "no folder for the nginx configuration";
    return false;
  }
  std::string Dir = Folder() + "/nginx";
  std::string Output;
  RunProgram({"mkdir", "-p", Dir + "/temp"}, &Output);
  std::string Config = Dir + "/nginx.conf";
  {
    std::ofstream Out(Config);
    // One process in the foreground as the namespace's root; nothing under /var.
    Out << "daemon off;\nmaster_process off;\nworker_processes 1;\nuser root root;\n"
        << "pid " << Dir << "/nginx.pid;\nerror_log " << Dir << "/error.log info;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n  access_log " << Dir << "/access.log;\n"
        << "  client_body_temp_path " << Dir << "/temp/body;\n"
        << "  proxy_temp_path " << Dir << "/temp/proxy;\n"
        << "  fastcgi_temp_path " << Dir << "/temp/fastcgi;\n"
        << "  uwsgi_temp_path " << Dir << "/temp/uwsgi;\n"
        << "  scgi_temp_path " << Dir << "/temp/scgi;\n"
        << "  default_type application/octet-stream;\n  sendfile on;\n"
        << "  keepalive_timeout 60;\n  keepalive_requests 100;\n  gzip off;\n"
        << "  server {\n    listen " << kServerAddress << ":80;\n    root " << Root
        << ";\n  }\n}\n";
  }
  return StartPeer({"nginx", "-p", Dir, "-e", Dir + "/error.log", "-c", Config}, Ready::Http, Why);
}

bool TestNetwork::StartHttpResponder(const std::string &Case, const std::string &Body,
                                     std::string *Why) {
  return StartPeer({"/usr/bin/python3", ORN_SOURCE_DIR "/tests/net/support/http_responder.py",
                    "--listen", kServerAddress, "--case", Case, "--body", Body},
                   Ready::Line, Why);
}

bool TestNetwork::StartPppoeServer(const std::string &Interface, std::string *Why) {
  if (Folder().empty()) {
    *Why = "no folder for the server's log";
    return false;
  }
  // Its output goes to a file: the server outlives the pipe a ready line needs.
  std::string Command = "exec pppoe-server -F -I " + Interface +
                        " -S BIOS -C orn-ac -L 10.0.0.1 -R 10.0.0.7 >" + Folder() +
                        "/pppoe-server.log 2>&1";
  int Fd = -1;
  // The exec in the command replaces the shell, so Pid is the server's own and a later SIGTERM
  // reaches it directly.
  pid_t Pid = Spawn({"sh", "-c", Command}, &Fd);
  if (Pid < 0) {
    *Why = "cannot start pppoe-server";
    return false;
  }
  close(Fd);
  mPeers.push_back(Pid);
  // It has no ready line; it opens its socket at once.
  usleep(300 * 1000);
  int Status = 0;
  // Zero means still running. Otherwise the child has been reaped, and its pid must leave mPeers
  // because the kernel may give that number to another process.
  if (waitpid(Pid, &Status, WNOHANG) != 0) {
    mPeers.pop_back();
    std::ifstream Log(Folder() + "/pppoe-server.log");
    *Why = "pppoe-server ended: " +
           std::string(std::istreambuf_iterator<char>(Log), std::istreambuf_iterator<char>());
    return false;
  }
  return true;
}

bool TestNetwork::StartPppPeer(const std::string &Interface, const std::string &Case,
                               std::string *Why, const std::string &Tun) {
  std::vector<std::string> Argv = {
      "/usr/bin/python3", ORN_SOURCE_DIR "/tests/net/support/ppp_peer.py",
      "--iface",          Interface,
      "--case",           Case};
  if (!Tun.empty()) {
    Argv.insert(Argv.end(), {"--tun", Tun});
  }
  return StartPeer(Argv, Ready::Line, Why);
}

bool TestNetwork::MakeBoardNamespace(const std::string &Interface, std::string *Why) {
  int Fd = -1;
  // unshare turns into sleep under the same pid, and that process keeps the namespace alive until
  // StopAll ends it.
  pid_t Holder = Spawn({"unshare", "-n", "sleep", "100000"}, &Fd);
  if (Holder < 0) {
    *Why = "cannot start unshare";
    return false;
  }
  close(Fd);
  mPeers.push_back(Holder);
  std::string Path = "/proc/" + std::to_string(Holder) + "/ns/net";
  struct stat Own, Theirs;
  bool Apart = false;
  // Spawn returns before unshare has acted, and until then the holder's path still names our
  // namespace. Differing inode numbers show the split; up to 500 tries, 10 ms apart, wait for it.
  for (int Try = 0; Try < kStartMs / 10 && !Apart; Try++) {
    Apart = stat("/proc/thread-self/ns/net", &Own) == 0 && stat(Path.c_str(), &Theirs) == 0 &&
            Own.st_ino != Theirs.st_ino;
    if (!Apart) {
      usleep(10000);
    }
  }
  if (!Apart) {
    *Why = "unshare -n made no namespace";
    return false;
  }
  // After the first step the interface is no longer visible here, so the later ones go in through
  // nsenter.
  const std::string Net = "--net=" + Path;
  const std::vector<std::vector<std::string>> Steps = {
      {"ip", "link", "set", Interface, "netns", std::to_string(Holder)},
      {"nsenter", Net, "ip", "link", "set", "lo", "up"},
      {"nsenter", Net, "ip", "link", "set", Interface, "up"}};
  for (const auto &Step : Steps) {
    std::string Output;
    if (!RunProgram(Step, &Output)) {
      *Why = Step[0] + " " + Step[1] + " failed: " + Output;
      return false;
    }
  }
  mBoardNamespace = Path;
  return true;
}

bool TestNetwork::EnterBoardNamespace(std::string *Why) {
  int Board = open(mBoardNamespace.c_str(), O_RDONLY | O_CLOEXEC);
  // Opened only once: a second entry without a leave would otherwise store the board namespace as
  // the way back.
  if (mOwnNamespace < 0) {
    mOwnNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  }
  bool Entered = Board >= 0 && mOwnNamespace >= 0 && setns(Board, CLONE_NEWNET) == 0;
  if (!Entered) {
    *Why = "cannot enter " + mBoardNamespace + ": " + std::strerror(errno);
  }
  if (Board >= 0) {
    close(Board);
  }
  return Entered;
}

// setns moves only the calling thread, so this belongs on the thread that entered. Without an
// earlier entry it does nothing.
void TestNetwork::LeaveBoardNamespace() {
  if (mOwnNamespace >= 0) {
    (void)setns(mOwnNamespace, CLONE_NEWNET);
    close(mOwnNamespace);
    mOwnNamespace = -1;
  }
}

// State is cleared along the way, so the destructor may run this again after an explicit call. The
// wait has no time limit and relies on each peer ending on SIGTERM.
void TestNetwork::StopAll() {
  LeaveBoardNamespace();
  mBoardNamespace.clear();
  for (pid_t Pid : mPeers) {
    kill(Pid, SIGTERM);
    int Status = 0;
    waitpid(Pid, &Status, 0);
  }
  mPeers.clear();
  // The member is tested directly, as Folder() would create a folder just to delete it.
  if (!mFolder.empty()) {
    std::string Output;
    RunProgram({"rm", "-rf", mFolder}, &Output);
    mFolder.clear();
  }
}

} // namespace nettest
