/* Whether a 32-bit x86 emulator keeps a thread's x87 floating-point state
 * across signal handlers that use the x87 unit themselves. 32-bit Wine takes
 * such signals all the time; an emulator that loses the state there makes it
 * crash now and then (qemu 7.2 does: a few wrong sums in a run, against none).
 *   gcc -m32 -O2 -static -pthread x87_across_signals.c -o x87_across_signals
 *   qemu-i386 ./x87_across_signals [SIGNALS]   exit status 0: the state was kept
 * Built with x87 arithmetic on purpose: SSE registers come through intact. */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static volatile long handled;
static volatile int done;
static volatile pid_t worker_tid;

static void OnSignal(int sig, siginfo_t* info, void* context) {
  (void)sig;
  (void)info;
  (void)context;
  volatile double d = 1.5;
  for (int i = 0; i < 10; ++i) d = d * 1.0001 + i;
  handled++;
}

/* Sums the harmonic series to 1000 over and over, on the x87 stack, and
 * counts the sums that come out wrong. */
static void* Worker(void* arg) {
  (void)arg;
  worker_tid = (pid_t)syscall(SYS_gettid);
  stack_t alternate = {.ss_sp = malloc(65536), .ss_size = 65536};
  sigaltstack(&alternate, NULL);
  long wrong = 0;
  for (long n = 0; !done; ++n) {
    volatile double sum = 0;
    for (int i = 1; i <= 1000; ++i) sum += 1.0 / i;
    if (sum < 7.4854 || sum > 7.4855) wrong++;
    if (n % 1000 == 0) sched_yield();
  }
  return (void*)wrong;
}

int main(int argc, char** argv) {
  long signals = argc > 1 ? atol(argv[1]) : 100000;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigaction(SIGUSR1, &action, NULL);
  pthread_t thread;
  pthread_create(&thread, NULL, Worker, NULL);
  while (!worker_tid) sched_yield();
  for (long i = 0; i < signals; ++i) {
    syscall(SYS_tgkill, getpid(), worker_tid, SIGUSR1);
    if (i % 64 == 0) usleep(10);
  }
  done = 1;
  void* wrong;
  pthread_join(thread, &wrong);
  printf("x87 state across signals: %ld signals handled, %ld wrong sums\n", (long)handled,
         (long)wrong);
  return wrong != NULL;
}
