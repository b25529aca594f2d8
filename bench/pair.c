/* Two commands timed against each other, run after run: A, B, B, A, A, B, ... (each pair in
 * turn first), each started with posix_spawn straight from here (no shell) with its standard
 * output to /dev/null, its wall time read around the spawn and the wait. Prints the median of
 * each side, the median of the ratios A/B pair by pair with their quartiles, and the ratio of
 * the medians. Pairing keeps the ratio meaningful on a machine whose speed drifts; the quartiles
 * say how much it drifted.
 *
 * Usage: pair RUNS COMMAND_A [ARG ...] -- COMMAND_B [ARG ...]   (commands by their paths) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* The wall time of one run in microseconds; ends the program when the command cannot run or
 * fails, since its figures would be of something else. */
static double Run(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const double start = Now();
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) {
    perror(argv[0]);
    exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = Now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    exit(2);
  }
  return took;
}

static int Compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  int split = 2;
  while (split < argc && strcmp(argv[split], "--") != 0) ++split;
  const int runs = argc > 1 ? atoi(argv[1]) : 0;
  if (runs < 1 || split == 2 || split >= argc - 1) {
    fprintf(stderr, "usage: pair RUNS COMMAND_A [ARG ...] -- COMMAND_B [ARG ...]\n");
    return 2;
  }
  argv[split] = NULL;
  char** a = argv + 2;
  char** b = argv + split + 1;
  double* ta = malloc(sizeof(double) * runs);
  double* tb = malloc(sizeof(double) * runs);
  double* ratio = malloc(sizeof(double) * runs);
  Run(a); /* one of each first, not counted: files and caches as the counted runs find them */
  Run(b);
  for (int k = 0; k < runs; ++k) {
    if (k % 2 == 0) {
      ta[k] = Run(a);
      tb[k] = Run(b);
    } else {
      tb[k] = Run(b);
      ta[k] = Run(a);
    }
    ratio[k] = ta[k] / tb[k];
  }
  qsort(ta, runs, sizeof(double), Compare);
  qsort(tb, runs, sizeof(double), Compare);
  qsort(ratio, runs, sizeof(double), Compare);
  printf("A %.0f us  B %.0f us  A/B median %.3f [quartiles %.3f to %.3f]  ratio of medians %.3f\n",
         ta[runs / 2], tb[runs / 2], ratio[runs / 2], ratio[runs / 4], ratio[3 * runs / 4],
         ta[runs / 2] / tb[runs / 2]);
  return 0;
}
