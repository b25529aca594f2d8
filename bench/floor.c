/* The floor of the benchmark: the least time any program can take to write a file of N bytes.
 * It creates the file anew and writes it from one 64 KiB buffer, reused, in whole-block write()
 * calls; nothing is formatted. Built static by bench/run.sh, so its start-up is the least a
 * process pays too. Usage: floor BYTES PATH */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char block[1 << 16];

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long long left = atoll(argv[1]);
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  memset(block, 'f', sizeof block);
  while (left > 0) {
    size_t n = left < (long long)sizeof block ? (size_t)left : sizeof block;
    ssize_t done = write(fd, block, n);
    if (done <= 0) return 1;
    left -= done;
  }
  return close(fd) == 0 ? 0 : 1;
}
