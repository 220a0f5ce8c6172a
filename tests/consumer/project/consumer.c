/* Uses the installed library as a C program would. */
#include <norix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Round-trips one buffer through the one-shot calls, repeats the compression through a context and
   demands identical bytes, then damages the packed data and expects the matching error code. Exits
   with 2 if the first allocation fails, 1 if a check fails and 0 on success. */
int main(void) {
  char data[20000];
  /* The literal has 13 characters before its terminating NUL, so the modulus repeats the text
     without ever copying the NUL. */
  for (size_t i = 0; i < sizeof data; ++i) data[i] = "norix from C\n"[i % 13];

  const size_t bound = norix_compress_bound(sizeof data);
  unsigned char* packed = malloc(bound);
  char restored[sizeof data];
  size_t packed_size = 0, restored_size = 0;
  if (packed == NULL) return 2;
  int status =
      norix_compress(data, sizeof data, packed, bound, &packed_size, 1);
  if (status == NORIX_OK) {
    status = norix_decompress(packed, packed_size, restored, sizeof restored,
                              &restored_size);
  }
  if (status != NORIX_OK || restored_size != sizeof data ||
      memcmp(restored, data, sizeof data) != 0) {
    fprintf(stderr, "consumer_c: %s\n", norix_error_string(status));
    free(packed);
    return 1;
  }
  {
    unsigned char* again = malloc(bound);
    norix_cctx* cctx = norix_cctx_create();
    size_t again_size = 0;
    status = again == NULL || cctx == NULL
                 ? NORIX_ERROR_OUT_OF_MEMORY
                 : norix_compress_cctx(cctx, data, sizeof data, again, bound,
                                       &again_size, 1);
    /* Sizes are compared before the bytes, so memcmp never reads past what the second run
       reported. After a failed allocation status alone makes this false. */
    const int same = status == NORIX_OK && again_size == packed_size &&
                     memcmp(again, packed, packed_size) == 0;
    /* The verdict is already in same, so both are released here and the failure branch has only
       packed left to free. */
    norix_cctx_free(cctx);
    free(again);
    if (!same) {
      fprintf(stderr, "consumer_c: context: %s\n", norix_error_string(status));
      free(packed);
      return 1;
    }
  }
  packed[0] = 9;
  status = norix_decompress(packed, packed_size, restored, sizeof restored,
                            &restored_size);
  /* The error is held in status, so packed can go before the check and neither exit leaks it. */
  free(packed);
  if (status != NORIX_ERROR_DAMAGED_STREAM) {
    fprintf(stderr, "consumer_c: damage not reported\n");
    return 1;
  }
  puts("consumer_c: ok");
  return 0;
}
