/* norix for C and other languages: compression and decompression between
 * caller-owned buffers, in one-shot calls or through contexts. This is the
 * library's stable boundary: plain C types, no C++ exception ever leaves it.
 *
 * Usage:
 *     size_t capacity = norix_compress_bound(size);
 *     unsigned char* packed = malloc(capacity);
 *     size_t packed_size;
 *     int status = norix_compress(data, size, packed, capacity,
 *                                 &packed_size, 2);
 *     if (status != NORIX_OK) fprintf(stderr, "%s\n",
 *                                     norix_error_string(status));
 *
 * A compressed stream does not record the length of its data, nor does it
 * carry a checksum: keep the length beside the stream and give it (or the
 * most you accept) to norix_decompress as the capacity.
 *
 * Every function may be called from several threads at once, but a context
 * by one thread at a time. Each call of norix_compress or norix_decompress
 * obtains its own work areas and releases them before it returns: for n
 * bytes (up to 16 MiB) about 10 MiB of tables to compress and 4 MiB to
 * decompress, touched only in proportion to n, and areas of about 5n bytes,
 * at most 17.5 MiB. A context keeps them for its next call, so that many
 * small inputs pay for them once. */
#ifndef NORIX_H
#define NORIX_H

#include <stddef.h>

#include "norix_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of norix_compress and norix_decompress. */
enum norix_status {
  NORIX_OK = 0,
  /* norix_decompress: the stream is not one that norix wrote, or it was
   * changed or cut inside a chunk. */
  NORIX_ERROR_DAMAGED_STREAM = -1,
  /* The output does not fit in dst_capacity bytes. Nothing was written past
   * dst + dst_capacity; what was written before is of no use. */
  NORIX_ERROR_OUTPUT_FULL = -2,
  /* The work areas or other memory could not be allocated. */
  NORIX_ERROR_OUT_OF_MEMORY = -3,
  /* A null pointer where a buffer of nonzero size, dst_size or a context
   * is needed. */
  NORIX_ERROR_BAD_ARGUMENT = -4,
  /* A failure the library did not expect; please report it. */
  NORIX_ERROR_INTERNAL = -5,
  /* The src_size bytes at src and the dst_capacity bytes at dst share a
   * byte: the output would overwrite input not yet read. Nothing was read
   * or written. */
  NORIX_ERROR_OVERLAP = -6
};

/* The largest stream that norix_compress can write for src_size bytes, at
 * any level and for any content: 0 for 0, 289 for 1, at most about
 * 1.5 * src_size + 300. A dst_capacity of at least this much never gives
 * NORIX_ERROR_OUTPUT_FULL. SIZE_MAX when the bound does not fit in size_t. */
NORIX_API size_t norix_compress_bound(size_t src_size);

/* Compresses the src_size bytes at src into dst, which has room for
 * dst_capacity bytes, at level 0 to 4 (higher: smaller and slower; any other
 * value codes as 0). On NORIX_OK, *dst_size is the length of the stream;
 * on any failure it is 0. src may be NULL when src_size is 0, and dst when
 * dst_capacity is 0; dst_size must not be NULL. The two buffers must not
 * overlap (NORIX_ERROR_OVERLAP): there is no compression in place. Empty
 * input gives an empty stream. */
NORIX_API int norix_compress(const void* src, size_t src_size, void* dst,
                             size_t dst_capacity, size_t* dst_size, int level);

/* Restores the stream of src_size bytes at src into dst, which has room for
 * dst_capacity bytes. On NORIX_OK, *dst_size is the length of the restored
 * data; on any failure it is 0. A stream that restores to more than
 * dst_capacity bytes gives NORIX_ERROR_OUTPUT_FULL, a damaged one
 * NORIX_ERROR_DAMAGED_STREAM. A stream cut between two chunks cannot be told
 * from a complete one and restores to a prefix of the data. Pointer rules,
 * no overlap included, as for norix_compress. */
NORIX_API int norix_decompress(const void* src, size_t src_size, void* dst,
                               size_t dst_capacity, size_t* dst_size);

/* Contexts: the work areas of norix_compress and norix_decompress, kept
 * from one call to the next. Each call writes (or restores) exactly what the
 * one-shot call would, whatever the context did before, a failed call
 * included. The statuses and pointer rules are those of the one-shot calls;
 * a null context gives NORIX_ERROR_BAD_ARGUMENT. A context obtains its work
 * areas with the first call that needs them, sized to it, and lets them grow
 * with later inputs; norix_cctx_free and norix_dctx_free release them. */
typedef struct norix_cctx norix_cctx;
typedef struct norix_dctx norix_dctx;

/* A new context, or NULL when memory runs out. */
NORIX_API norix_cctx* norix_cctx_create(void);
/* Releases the context and its work areas; NULL is accepted. */
NORIX_API void norix_cctx_free(norix_cctx* cctx);
/* The threads of the context's later calls: 1 (the default) codes on the
 * calling thread; 0 one worker per processor this process may run on; N up
 * to N workers (at most 256, and no more than the input has 16 MiB blocks).
 * Every thread count writes the same stream. An input of 16 MiB or less is
 * coded on the calling thread, as workers share out whole blocks. With
 * workers, each call obtains each worker's tables and up to two blocks in
 * flight per worker, within the smaller of 1 GiB and half the physical
 * memory (see EncodeOptions in norix_codec.h), and falls back to fewer
 * workers, down to the calling thread alone, when memory is short.
 * NORIX_ERROR_BAD_ARGUMENT for a null context or a negative count. */
NORIX_API int norix_cctx_set_threads(norix_cctx* cctx, int threads);
/* norix_compress through the context. */
NORIX_API int norix_compress_cctx(norix_cctx* cctx, const void* src,
                                  size_t src_size, void* dst,
                                  size_t dst_capacity, size_t* dst_size,
                                  int level);

NORIX_API norix_dctx* norix_dctx_create(void);
NORIX_API void norix_dctx_free(norix_dctx* dctx);
/* The threads of the context's later calls: 1 (the default) decodes on the
 * calling thread; N > 1 on two, the calling thread reading the stream and
 * its Huffman codes while the other restores the bytes (more gain nothing);
 * 0 on two where this process may run on two processors or more. Every
 * thread count restores the same bytes and gives the same status. A stream
 * that restores to 16 MiB or less is decoded on the calling thread, as the
 * second one would gain nothing there. On two
 * threads the context holds the work areas of a whole 16 MiB block from
 * the first call, each call obtains about 1 MiB more, and 16 MiB for a
 * second block when the stream has one, and decodes on the calling thread
 * alone when memory is short.
 * NORIX_ERROR_BAD_ARGUMENT for a null context or a negative count. */
NORIX_API int norix_dctx_set_threads(norix_dctx* dctx, int threads);
/* norix_decompress through the context. */
NORIX_API int norix_decompress_dctx(norix_dctx* dctx, const void* src,
                                    size_t src_size, void* dst,
                                    size_t dst_capacity, size_t* dst_size);

/* A short English description of a status, such as "damaged compressed
 * stream"; never NULL. The text is static: do not free it. */
NORIX_API const char* norix_error_string(int status);

#ifdef __cplusplus
}
#endif

#endif /* NORIX_H */
