// SPDX-License-Identifier: MIT
// Runs a command with some system calls refused, as a sandbox's filter or an older kernel
// refuses them, for the tests of keltra's fallbacks:
//
//   refuse_calls RULE:ERROR [RULE:ERROR ...] -- COMMAND [ARGUMENT ...]
//
// ERROR is EPERM, ENOSYS, EINVAL or EOPNOTSUPP; RULE one of
//
//   clone-shared  a clone that shares memory without making a thread (CLONE_VM without
//                 CLONE_THREAD), and every clone3, whose flags a filter cannot see, with
//                 ENOSYS (the C library then makes its forks and threads with clone): forks
//                 and threads still work, a vfork-like start does not
//   clone         every clone and clone3: no process or thread can be made
//   subreaper     prctl(PR_SET_CHILD_SUBREAPER)
//   close_range, ppoll, pselect6   the call of that name
//
// The refusal holds for the command and all it starts. Exits 77 with the reason on standard
// error when it cannot be set up here, or is not in force (each rule is tried with harmless
// arguments before the command starts); 2 for a wrong command line.

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#else
constexpr unsigned kArch = 0;  // no filter is made for this machine
#endif

// Where the low 32 bits of the first argument lie in what the filter is given.
constexpr unsigned kFirstArgument =
    offsetof(seccomp_data, args) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);

struct Rule {
  std::string name;
  int error;
};

int ErrorByName(const std::string& name) {
  if (name == "EPERM") return EPERM;
  if (name == "ENOSYS") return ENOSYS;
  if (name == "EINVAL") return EINVAL;
  if (name == "EOPNOTSUPP") return EOPNOTSUPP;
  return 0;
}

sock_filter Statement(unsigned short code, unsigned value) {
  return BPF_STMT(code, value);
}

sock_filter Jump(unsigned short code, unsigned value, unsigned char if_true,
                 unsigned char if_false) {
  return BPF_JUMP(code, value, if_true, if_false);
}

unsigned Refuse(int error) {
  return SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA);
}

// The filter's steps for one rule, the call's number in the accumulator before and after.
bool AddRule(const Rule& rule, std::vector<sock_filter>* program) {
  auto refuse_call = [&](long number, int error) {
    program->push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
    program->push_back(Statement(BPF_RET | BPF_K, Refuse(error)));
  };
  // The call `number` refused when its first argument, masked by `mask`, is `wanted`.
  auto refuse_when = [&](long number, unsigned mask, unsigned wanted) {
    program->push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 4));
    program->push_back(Statement(BPF_LD | BPF_W | BPF_ABS, kFirstArgument));
    program->push_back(Statement(BPF_ALU | BPF_AND | BPF_K, mask));
    program->push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, wanted, 0, 1));
    program->push_back(Statement(BPF_RET | BPF_K, Refuse(rule.error)));
    program->push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  };
  if (rule.name == "clone-shared") {
    refuse_when(SYS_clone, CLONE_VM | CLONE_THREAD, CLONE_VM);
    refuse_call(SYS_clone3, ENOSYS);
  } else if (rule.name == "clone") {
    refuse_call(SYS_clone, rule.error);
    refuse_call(SYS_clone3, rule.error);
  } else if (rule.name == "subreaper") {
    refuse_when(SYS_prctl, ~0U, PR_SET_CHILD_SUBREAPER);
  } else if (rule.name == "close_range") {
    refuse_call(SYS_close_range, rule.error);
  } else if (rule.name == "ppoll") {
    refuse_call(SYS_ppoll, rule.error);
  } else if (rule.name == "pselect6") {
    refuse_call(SYS_pselect6, rule.error);
  } else {
    return false;
  }
  return true;
}

// Whether the rule is in force: its call, made with arguments that do nothing (or that the
// system refuses with another error), fails with the rule's error.
bool InForce(const Rule& rule) {
  timespec now = {0, 0};
  long answer = 0;
  if (rule.name == "clone-shared" || rule.name == "clone") {
    // A combination the system refuses with EINVAL: nothing is made either way.
    answer = syscall(SYS_clone, CLONE_VM | CLONE_NEWUSER | CLONE_FS, 0, 0, 0, 0);
  } else if (rule.name == "subreaper") {
    answer = prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  } else if (rule.name == "close_range") {
    answer = syscall(SYS_close_range, 5U, 4U, 0U);  // an empty range: EINVAL
  } else if (rule.name == "ppoll") {
    answer = syscall(SYS_ppoll, nullptr, 0, &now, nullptr, 8);
  } else if (rule.name == "pselect6") {
    answer = syscall(SYS_pselect6, 0, nullptr, nullptr, nullptr, &now, nullptr);
  }
  return answer == -1 && errno == rule.error;
}

int Unavailable(const std::string& why) {
  fprintf(stderr, "refuse_calls: %s\n", why.c_str());
  return 77;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Rule> rules;
  int at = 1;
  for (; at < argc && strcmp(argv[at], "--") != 0; ++at) {
    const char* colon = strchr(argv[at], ':');
    int error = colon == nullptr ? 0 : ErrorByName(colon + 1);
    if (error == 0) {
      fprintf(stderr, "refuse_calls: not RULE:ERROR: %s\n", argv[at]);
      return 2;
    }
    rules.push_back({std::string(argv[at], static_cast<size_t>(colon - argv[at])), error});
  }
  if (at + 1 >= argc || rules.empty()) {
    fprintf(stderr, "usage: refuse_calls RULE:ERROR ... -- COMMAND [ARGUMENT ...]\n");
    return 2;
  }
  if (kArch == 0) return Unavailable("no filter is made for this machine");

  std::vector<sock_filter> program;
  program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (const Rule& rule : rules) {
    if (!AddRule(rule, &program)) {
      fprintf(stderr, "refuse_calls: no such rule: %s\n", rule.name.c_str());
      return 2;
    }
  }
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return Unavailable(std::string("no_new_privs refused: ") + strerror(errno));
  }
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    return Unavailable(std::string("no system call filter here: ") + strerror(errno));
  }
  for (const Rule& rule : rules) {
    if (!InForce(rule)) return Unavailable("the filter does not refuse " + rule.name);
  }
  execvp(argv[at + 1], argv + at + 1);
  fprintf(stderr, "refuse_calls: cannot run %s: %s\n", argv[at + 1], strerror(errno));
  return 127;
}
