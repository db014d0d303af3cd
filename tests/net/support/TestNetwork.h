// The network of a namespace test: lo and a veth pair inside the namespace
// that tests/net/support/in-netns.sh made, and the peers started on it
// (dnsmasq with a configuration of its own, the scripted DNS responder).
// Every peer is stopped by its pid when the network goes, and dies with the
// test process if that ends first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace nettest {

/// The server end (veth0) and the client end (veth1) of the pair.
inline constexpr const char *kServerAddress = "192.0.2.1";
inline constexpr const char *kClientAddress = "192.0.2.2";

/// Runs a program and waits for it; false (with what it printed) unless it exits with 0.
bool RunProgram(const std::vector<std::string> &Argv, std::string *Output);

class TestNetwork {
public:
  TestNetwork() = default;
  TestNetwork(const TestNetwork &) = delete;
  TestNetwork &operator=(const TestNetwork &) = delete;
  ~TestNetwork() { StopAll(); }

  /// Brings up lo, then veth0 (kServerAddress/24) and veth1 (kClientAddress/24).
  bool BringUp(std::string *Why);
  /// Starts dnsmasq on kServerAddress:53 with no upstream and no DHCP,
  /// serving Records (dnsmasq configuration lines such as
  /// "host-record=update.velk.test,192.0.2.80"); returns once it answers.
  bool StartDnsmasq(const std::vector<std::string> &Records, std::string *Why);
  /// Starts tests/net/support/dns_responder.py for Case on kServerAddress:53.
  bool StartResponder(const std::string &Case, std::string *Why);
  /// Starts Debian's nginx on kServerAddress:80 serving the folder Root, with a
  /// configuration written here (keep-alive, gzip off) that keeps its pid,
  /// logs and temporary files in Folder(); returns once it accepts a connection.
  bool StartNginx(const std::string &Root, std::string *Why);
  /// Starts tests/net/support/http_responder.py for Case on kServerAddress:80,
  /// answering with the bytes of the file Body.
  bool StartHttpResponder(const std::string &Case, const std::string &Body, std::string *Why);
  /// Starts Debian's pppoe-server (rp-pppoe) on Interface for the service
  /// "BIOS" with the concentrator name "orn-ac"; returns once it listens.
  bool StartPppoeServer(const std::string &Interface, std::string *Why);
  /// Starts tests/net/support/ppp_peer.py (scapy) for Case on Interface;
  /// with Tun it carries IPv4 through that TUN of this namespace (10.0.0.1,
  /// the client 10.0.0.7 at the far end) to the servers started here.
  bool StartPppPeer(const std::string &Interface, const std::string &Case, std::string *Why,
                    const std::string &Tun = "");
  /// Moves Interface into a network namespace of its own, held by a
  /// process this network stops, and brings it and lo up there: the board's
  /// side of a PPPoE link runs apart from the servers of this namespace.
  bool MakeBoardNamespace(const std::string &Interface, std::string *Why);
  /// "/proc/PID/ns/net" of the board namespace; empty before it is made.
  const std::string &BoardNamespace() const { return mBoardNamespace; }
  /// The calling thread enters the board namespace (new sockets and
  /// interfaces are made there) and, with Leave, returns to its own.
  bool EnterBoardNamespace(std::string *Why);
  void LeaveBoardNamespace();
  /// Stops every peer started here, each by its pid.
  void StopAll();
  /// A folder of this network's own for configurations and logs.
  const std::string &Folder();

private:
  enum class Ready { Line, Dns, Http };
  bool StartPeer(const std::vector<std::string> &Argv, Ready How, std::string *Why);

  std::vector<pid_t> mPeers;
  std::string mFolder;
  std::string mBoardNamespace;
  int mOwnNamespace = -1;
};

} // namespace nettest
