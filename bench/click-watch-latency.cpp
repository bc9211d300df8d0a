// Measures a running click-watch on the X display that $DISPLAY names:
//  - press-to-line latency: from an XTEST press sent to the line read from click-watch's output;
//  - idle cost: CPU time and wake-ups of click-watch over a quiet period;
//  - end-of-input-to-exit: from closing its standard input to its exit status.
// Usage: click-watch-latency CLICK_WATCH [SAMPLES] [IDLE_SECONDS]
// Prints the figures beside their targets; exits non-zero only when a measurement fails.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "click-watch-latency: %s\n", what);
  std::exit(1);
}

struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input, our write end
  int out = -1;  // its standard output, our read end
};

Child spawn(const char* program) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) fail("pipe");
  Child child;
  child.pid = fork();
  if (child.pid < 0) fail("fork");
  if (child.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execl(program, program, "100", "100", "200", "200", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  child.in = in[1];
  child.out = out[0];
  return child;
}

// Reads one whole line (click lines are short and come whole); false on timeout or end.
bool readLine(int fd, int timeoutMs) {
  std::string got;
  while (got.empty() || got.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Xvfb was seen to leave a press sent through XTEST unhandled until its sender's next request, so
// each click ends with XSync: that round trip is part of every sample, an upper bound of
// click-watch's own share.
void click(Display* display) {
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

struct Usage {
  long ticks = 0;     // utime + stime, in clock ticks
  long wakeups = 0;   // voluntary context switches
};

Usage usageOf(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) u.ticks += std::stol(field);
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.wakeups = std::stol(line.substr(24));
  }
  return u;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: click-watch-latency CLICK_WATCH [SAMPLES] [IDLE_SECONDS]\n");
    return 2;
  }
  const int samples = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 5;

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) fail("no display");
  XTestFakeMotionEvent(display, -1, 150, 150, CurrentTime);
  XSync(display, False);

  Child child = spawn(argv[1]);
  // Warm-up: press until click-watch answers, then let what is in flight drain.
  bool answered = false;
  for (int i = 0; i < 100 && !answered; ++i) {
    click(display);
    answered = readLine(child.out, 50);
  }
  if (!answered) fail("click-watch did not answer");
  while (readLine(child.out, 200)) {
  }

  std::vector<double> latency;
  latency.reserve(samples);
  for (int i = 0; i < samples; ++i) {
    const Clock::time_point start = Clock::now();
    click(display);
    if (!readLine(child.out, 2000)) fail("a press gave no line");
    latency.push_back(ms(Clock::now() - start));
  }

  // Let it go back to sleep after the last line before the quiet period starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Usage before = usageOf(child.pid);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const Usage after = usageOf(child.pid);

  const Clock::time_point closing = Clock::now();
  close(child.in);
  int status = 0;
  if (waitpid(child.pid, &status, 0) != child.pid) fail("waitpid");
  const double exitMs = ms(Clock::now() - closing);

  double sum = 0;
  for (double v : latency) sum += v;
  std::printf("press-to-line latency, %d presses (target: <= 5 ms)\n", samples);
  std::printf("  median %.3f ms  mean %.3f ms  p99 %.3f ms  max %.3f ms\n", percentile(latency, 0.5),
              sum / latency.size(), percentile(latency, 0.99), percentile(latency, 1.0));
  std::printf("idle for %d s (target: 0 CPU)\n", idleSeconds);
  std::printf("  CPU %.3f s  wake-ups %ld\n",
              double(after.ticks - before.ticks) / double(sysconf(_SC_CLK_TCK)),
              after.wakeups - before.wakeups);
  std::printf("end of input to exit: %.3f ms, status %d\n", exitMs,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
