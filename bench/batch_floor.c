/* The floor of the batch benchmark: the least time any program can take to write COUNT new
 * files of BYTES bytes each into a folder, on every core. Each thread takes the next file
 * number, creates the file and writes it from one 64 KiB buffer in whole-block write() calls;
 * nothing is formatted. Built static by bench/batch.sh, as vudezo is.
 * Usage: batch_floor BYTES COUNT FOLDER */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char block[1 << 16];
static long long bytes;
static long count;
static const char* folder;
static atomic_long next;
static atomic_int failed;

static void* work(void* unused) {
  (void)unused;
  char path[4096];
  for (long i; (i = atomic_fetch_add(&next, 1)) < count;) {
    snprintf(path, sizeof path, "%s/f%ld", folder, i + 1);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      failed = 1;
      return NULL;
    }
    for (long long left = bytes; left > 0;) {
      size_t n = left < (long long)sizeof block ? (size_t)left : sizeof block;
      ssize_t done = write(fd, block, n);
      if (done <= 0) {
        failed = 1;
        break;
      }
      left -= done;
    }
    if (close(fd) != 0) failed = 1;
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  bytes = atoll(argv[1]);
  count = atol(argv[2]);
  folder = argv[3];
  memset(block, 'f', sizeof block);
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  if (cores < 1) cores = 1;
  if (cores > count) cores = count;
  pthread_t* threads = calloc((size_t)cores, sizeof *threads);
  for (long t = 1; t < cores; ++t) pthread_create(&threads[t], NULL, work, NULL);
  work(NULL);
  for (long t = 1; t < cores; ++t) pthread_join(threads[t], NULL);
  free(threads);
  return failed ? 1 : 0;
}
