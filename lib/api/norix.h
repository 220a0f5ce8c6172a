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
 * bytes (up to 16 MiB) about 12 MiB of tables to compress and 4 MiB to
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

/* Results of the calls below. */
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
   * is needed, or a streaming buffer's pos past its size. */
  NORIX_ERROR_BAD_ARGUMENT = -4,
  /* A failure the library did not expect; please report it. */
  NORIX_ERROR_INTERNAL = -5,
  /* The src_size bytes at src and the dst_capacity bytes at dst share a
   * byte: the output would overwrite input not yet read. Nothing was read
   * or written. */
  NORIX_ERROR_OVERLAP = -6,
  /* Streaming: input after the call with end that took the stream's last
   * byte. */
  NORIX_ERROR_INPUT_AFTER_END = -7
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

/* Streaming, in the shape of zstd's ZSTD_compressStream2 and
 * ZSTD_decompressStream: the caller pushes input and pulls output in pieces
 * of any size, down to one byte, or none.
 *
 *     norix_cstream* cs = norix_cstream_create(2);
 *     norix_in_buffer in = {data, size, 0};
 *     size_t pending;
 *     do {
 *       norix_out_buffer out = {chunk, sizeof chunk, 0};
 *       status = norix_compress_stream(cs, &out, &in, 1, &pending);
 *       fwrite(chunk, 1, out.pos, target);
 *     } while (status == NORIX_OK && pending != 0);
 *
 * A call takes what input it can from src + pos on (advancing in->pos),
 * writes what output it can from dst + pos on (advancing out->pos), returns
 * NORIX_OK or a negative status, and stores in *pending (when pending is
 * not NULL) the bytes it holds for output that did not fit. end nonzero
 * says that no input follows what in holds. Compression is complete when a
 * call with end returns NORIX_OK and 0 pending. Decompression with end
 * gives NORIX_ERROR_DAMAGED_STREAM when the stream stops inside a chunk,
 * and is complete at NORIX_OK with 0 pending; a stream cut between two
 * chunks cannot be told from a complete one.
 *
 * For any split of the input and any output sizes, the compressed stream is
 * byte for byte the one norix_compress writes for the whole input, and the
 * restored bytes are those of norix_decompress, or it fails with its status.
 * Restored bytes come out chunk by chunk, as each chunk is decoded; after a
 * damaged chunk they end with the chunks before it. Compressed bytes come out
 * chunk by chunk too, once a 16 MiB block has gathered or the input ended.
 * A decompressing call takes no input while restored bytes wait for room.
 *
 * Memory: a compressing stream holds the work areas of a whole 16 MiB
 * block (about 27 MiB with the tables), touched only as far as its input
 * goes; a decompressing stream the block being restored, one chunk's
 * payload and 4 MiB of tables. Nothing grows with the stream.
 *
 * Pointers: cs, ds, in and out must not be NULL; in->src may be NULL when
 * in->size is 0, out->dst when out->size is 0, and each pos must be at most
 * its size. A call that breaks these rules gives NORIX_ERROR_BAD_ARGUMENT,
 * one whose input still to be taken and room for output share a byte
 * NORIX_ERROR_OVERLAP, and neither changes anything. After any other
 * error a stream accepts only reset or free: every call gives the same
 * status again. A stream is used by one thread at a time. */
typedef struct norix_in_buffer {
  const void* src;
  size_t size;
  size_t pos;
} norix_in_buffer;
typedef struct norix_out_buffer {
  void* dst;
  size_t size;
  size_t pos;
} norix_out_buffer;

typedef struct norix_cstream norix_cstream;
typedef struct norix_dstream norix_dstream;

/* A compressing stream at level 0 to 4; NULL on any other level or when
 * memory runs out. Its work areas come with its first input. */
NORIX_API norix_cstream* norix_cstream_create(int level);
/* Releases the stream and its work areas; NULL is accepted. */
NORIX_API void norix_cstream_free(norix_cstream* cs);
/* Starts a new stream at the same level, keeping the work areas; also after
 * an error. NORIX_ERROR_BAD_ARGUMENT for NULL. */
NORIX_API int norix_cstream_reset(norix_cstream* cs);
/* Threads, as for norix_cctx_set_threads, from the next stream on (the
 * first, or the one reset starts); every count writes the same stream.
 * With more than one, the stream is coded on threads of its own, with the
 * memory of norix_cctx_set_threads, and comes out a whole block at a time;
 * each call waits while they take its input or fill its output. They stop
 * with the stream, reset, free and any error. NORIX_ERROR_BAD_ARGUMENT for
 * NULL or a negative count. */
NORIX_API int norix_cstream_set_threads(norix_cstream* cs, int threads);
/* Takes input and writes the compressed stream as described above. */
NORIX_API int norix_compress_stream(norix_cstream* cs, norix_out_buffer* out,
                                    norix_in_buffer* in, int end,
                                    size_t* pending);

/* A decompressing stream; NULL when memory runs out. */
NORIX_API norix_dstream* norix_dstream_create(void);
NORIX_API void norix_dstream_free(norix_dstream* ds);
NORIX_API int norix_dstream_reset(norix_dstream* ds);
/* Accepted as norix_dctx_set_threads is; streams are decoded on the
 * calling thread whatever the count. */
NORIX_API int norix_dstream_set_threads(norix_dstream* ds, int threads);
/* Takes the compressed stream and writes the restored bytes as described
 * above. */
NORIX_API int norix_decompress_stream(norix_dstream* ds, norix_out_buffer* out,
                                      norix_in_buffer* in, int end,
                                      size_t* pending);

/* A short English description of a status, such as "damaged compressed
 * stream"; never NULL. The text is static: do not free it. */
NORIX_API const char* norix_error_string(int status);

#ifdef __cplusplus
}
#endif

#endif /* NORIX_H */
