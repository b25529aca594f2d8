/* The floor of the benchmark: the least time any program can take to write a file of N bytes.
 * It creates the file anew and writes it from one 64 KiB buffer, reused, in whole-block write()
 * calls; nothing is formatted. Built static by bench/run.sh, so its start-up is the least a
 * process pays too. With -r it also sets room aside on the disk ahead of its writes, in the
 * steps vudezo takes (1 MiB at the first whole block, then as much again as is written, up to
 * 32 MiB), and gives back what is left past the end: the floor of a writer that does so.
 * Usage: floor [-r] BYTES PATH */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char block[1 << 16];

int main(int argc, char** argv) {
  int room = argc == 4 && strcmp(argv[1], "-r") == 0;
  if (argc != 3 + room) return 2;
  long long left = atoll(argv[1 + room]), written = 0, aside = 0;
  int fd = open(argv[2 + room], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  memset(block, 'f', sizeof block);
  while (left > 0) {
    size_t n = left < (long long)sizeof block ? (size_t)left : sizeof block;
#ifdef __linux__
    if (room && n == sizeof block && written + (long long)n > aside) {
      long long step = written < (1 << 20) ? (1 << 20) : written > (1 << 25) ? (1 << 25) : written;
      if (fallocate(fd, FALLOC_FL_KEEP_SIZE, aside, written + step - aside) == 0)
        aside = written + step;
      else
        room = 0;
    }
#endif
    ssize_t done = write(fd, block, n);
    if (done <= 0) return 1;
    left -= done;
    written += done;
  }
  if (aside > written && ftruncate(fd, written) != 0) return 1;
  return close(fd) == 0 ? 0 : 1;
}
