// The download against the machine's own tools: Download_File of a zipped
// 16 MiB image from nginx in a network namespace against curl fetching the
// same zip from the same nginx (goal: at least 0.8x curl's throughput, so at
// most 1.25x its time), and UnzipRom of that zip against `unzip -p` (goal: at
// most 1.2x its time). Both sides are timed by the wall clock, since the
// yardsticks are other processes.
//
// The program re-runs itself in a user and network namespace of its own
// (tests/net/support/in-netns.sh); curl talks only to the namespace's nginx.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/BenchGoal.h"
#include "net/Http.h"
#include "net/NetInternal.h"
#include "platform/Memory.h"
#include "platform/UefiLib.h"
#include "sim/core/SimCore.h"
#include "sim/runtime/SimRuntime.h"
#include "sim/net/SimNet.h"
#include "tests/net/support/TestNetwork.h"
#include "tests/net/support/ZipBuilder.h"

namespace {

// Both benchmarks stand on a Board, which starts the hosted firmware, installs the network client
// and writes one generated zip to a temporary folder. Each loop times the client's routine, checks
// its status and size, then times an external program on the same zip, and reports the ratio of
// the two totals. Only the download needs the network namespace, so main tries to enter it by
// replacing the process before the benchmark library starts.
constexpr double kDownloadGoal = 1.25; // 0.8x curl's throughput
constexpr double kUnzipGoal = 1.2;
constexpr size_t kImageSize = 16u * 1024 * 1024;

// The steady clock is real time that never steps back, and it also covers the time spent waiting
// for a child process.
double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

/// The hosted firmware with the client installed, and the zip on disk.
struct Board {
  Board() {
    sim::CoreInit(sim::CoreOptions());
    sim::RuntimeInit();
    Bs = sim::BootServices();
    // Image starts null, which makes the firmware create a new handle; the interface itself is
    // empty, since only the handle is wanted for the calls below.
    Bs->InstallProtocolInterface(&Image, &ImageGuid, EFI_NATIVE_INTERFACE, nullptr);
    PlatformLibInit(Image, sim::SystemTable());
    sim::NetReset();
    InstallNetClientProtocols(Image, &Client);
    Bs->LocateProtocol(&gVelkHttpProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Http));
    Bs->LocateProtocol(&gVelkDownloadProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Download));
    Zip = nettest::MakeZip("B650.CAP", nettest::MakeImageBytes(kImageSize));
    // The process id keeps two runs at the same time out of each other's folder, which the
    // destructor deletes whole.
    Folder = std::filesystem::temp_directory_path() / ("orn-dl-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(Folder + "/www/fw");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // nginx or unzip opens the file.
    std::ofstream(Folder + "/www/fw/B650.ZIP", std::ios::binary)
        .write((const char *)Zip.data(), (std::streamsize)Zip.size());
  }
  ~Board() {
    // The client goes down first, while the simulated network, the platform library and the core
    // it was built on are still up.
    HttpShutdown();
    NetClientShutdown();
    sim::NetReset();
    PlatformLibDone();
    sim::RuntimeShutdown();
    sim::CoreShutdown();
    std::filesystem::remove_all(Folder);
  }

  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_GUID ImageGuid = {
      0x5A1E0001, 0x4D6C, 0x4B1E, {0x9E, 0x2F, 0x10, 0x46, 0x00, 0x00, 0x00, 0x01}};
  EFI_HANDLE Image = nullptr;
  EFI_HANDLE Client = nullptr;
  VELK_HTTP_PROTOCOL *Http = nullptr;
  VELK_DOWNLOAD_PROTOCOL *Download = nullptr;
  std::vector<uint8_t> Zip;
  std::string Folder;
};

void BM_DownloadVersusCurl(benchmark::State &State) {
  std::string Why;
  // Checked before Board is built, so a skipped run does not generate the image or write the zip.
  if (!sim::NetInTestNamespace(&Why)) {
    State.SkipWithError(("needs a network namespace: " + Why).c_str());
    return;
  }
  Board B;
  // Declared after B and so destroyed before it: on the early returns the network goes before the
  // folder nginx serves is deleted.
  nettest::TestNetwork Network;
  if (!Network.BringUp(&Why) || !Network.StartNginx(B.Folder + "/www", &Why)) {
    State.SkipWithError(Why.c_str());
    return;
  }
  EFI_HANDLE Device = sim::AddNetDevice({0x02, 0x00, 0x5E, 0x00, 0x46, 0x01});
  const uint8_t Server[4] = {192, 0, 2, 1};
  // The server's address goes in through the client's shared state, not through a parameter of
  // HTTPInit, so it is set before the connection is made. Station and server share one /24 subnet.
  std::memcpy(gNetShared.ServerAddress, Server, 4);
  uint8_t Station[4] = {192, 0, 2, 2}, Mask[4] = {255, 255, 255, 0};
  HTTP_CONTEXT *Context = nullptr;
  if (B.Http->HTTPInit(B.Http, &Context, Station, Mask) != EFI_SUCCESS ||
      B.Http->HTTPConnect(B.Http, Device, nullptr, Context) != EFI_SUCCESS) {
    State.SkipWithError("no connection to nginx");
    return;
  }
  // Download_File takes no context argument; it is given one through the protocol, and the loop
  // reads the received size back from the same context.
  B.Download->Context = Context;
  CHAR8 Host[] = "update.velk.test";
  CHAR8 Path[] = "/fw/B650.ZIP";
  std::string Url = std::string("http://") + nettest::kServerAddress + "/fw/B650.ZIP";
  double Ours = 0, Curl = 0;
  for (auto _ : State) {
    auto Start = std::chrono::steady_clock::now();
    EFI_STATUS Status = B.Download->Download_File(B.Download, Host, Path, 0, 0, nullptr, nullptr);
    Ours += Seconds(Start);
    // The size is compared with the zip, not with the 16 MiB image, because the download leaves
    // the file packed.
    if (Status != EFI_SUCCESS || Context->zipRomSize != B.Zip.size()) {
      State.SkipWithError("the download failed");
      break;
    }
    std::string Output;
    Start = std::chrono::steady_clock::now();
    // The body is thrown away, so curl's time has no disk write in it, but it does include
    // starting the process and opening its own connection.
    bool Fetched = nettest::RunProgram({"curl", "-s", "-o", "/dev/null", Url}, &Output);
    Curl += Seconds(Start);
    if (!Fetched) {
      State.SkipWithError(("curl failed: " + Output).c_str());
      break;
    }
  }
  // The client disconnects while nginx is still running to see the close.
  B.Http->Disconnect(B.Http, Context);
  Network.StopAll();
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)B.Zip.size());
  // Counts zip bytes over our own seconds only: five rounds of a 16 MiB zip in 0.4 s would give 5
  // * 16 / 0.4 = 200 MiB/s.
  State.counters["MiB_per_s"] = (double)State.iterations() * B.Zip.size() / Ours / 1048576.0;
  State.counters["curl_MiB_per_s"] = (double)State.iterations() * B.Zip.size() / Curl / 1048576.0;
  benchgoal::Report(State, Ours / Curl, kDownloadGoal, "x curl's time for the zip");
}
// Real time is needed because curl's work is done in another process and would not show in this
// one's CPU time.
BENCHMARK(BM_DownloadVersusCurl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UnzipVersusUnzipP(benchmark::State &State) {
  Board B;
  HTTP_CONTEXT Context = {};
  // The context is filled by hand as a finished download would leave it, so the unzip runs without
  // a network.
  Context.zipRom = MemAlloc(B.Zip.size());
  std::memcpy(Context.zipRom, B.Zip.data(), B.Zip.size());
  Context.zipRomSize = B.Zip.size();
  std::string File = B.Folder + "/www/fw/B650.ZIP";
  double Ours = 0, Theirs = 0;
  for (auto _ : State) {
    auto Start = std::chrono::steady_clock::now();
    EFI_STATUS Status = UnzipRom(&Context);
    Ours += Seconds(Start);
    if (Status != EFI_SUCCESS || Context.RomSize != kImageSize) {
      State.SkipWithError("the unzip failed");
      break;
    }
    // Freed outside the timed part, so each round starts with no unpacked image and memory does
    // not grow by 16 MiB a time.
    FreeAndNull(&Context.Rom);
    std::string Output;
    Start = std::chrono::steady_clock::now();
    // The shell is there for the redirection, and its start counts in the measured time; the
    // quotes keep a temporary path with spaces in one piece.
    bool Done = nettest::RunProgram({"sh", "-c", "unzip -p '" + File + "' > /dev/null"}, &Output);
    Theirs += Seconds(Start);
    if (!Done) {
      State.SkipWithError(("unzip failed: " + Output).c_str());
      break;
    }
  }
  FreeAndNull(&Context.zipRom);
  benchgoal::Report(State, Ours / Theirs, kUnzipGoal, "x unzip -p's time");
}
BENCHMARK(BM_UnzipVersusUnzipP)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int Argc, char **Argv) {
  // Either condition is enough to go on: already inside the namespace, or started by the wrapper.
  // The second stops an endless chain of restarts when the namespace could not be set up.
  if (!sim::NetInTestNamespace() && getenv("ORN_NETNS_PARENT") == nullptr) {
    // Once through the wrapper: it sets ORN_NETNS_PARENT, so this runs once.
    std::vector<char *> Args = {
        const_cast<char *>("sh"),
        const_cast<char *>(ORN_SOURCE_DIR "/tests/net/support/in-netns.sh")};
    // Argv[0] is passed too, so the script receives the program to run as well as its options.
    for (int Index = 0; Index < Argc; Index++) {
      Args.push_back(Argv[Index]);
    }
    Args.push_back(nullptr);
    // Returns only on failure. The run then continues outside the namespace, where the download is
    // skipped with an error and the unzip can still be measured.
    execvp("sh", Args.data());
  }
  benchmark::Initialize(&Argc, Argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
