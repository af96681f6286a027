// The demo movie's stream as it lies on the disc: one header sector with the
// decoder's tables, then video sectors (Mode 2 Form 1, each a chunk of one
// frame's decoder input) with real-time XA audio sectors (Mode 2 Form 2)
// interleaved among them. Shared by the host tool that makes it (C++) and the
// demo that plays it (C); all numbers little-endian.
#pragma once
#include <stdint.h>

#define MOVIE_MAGIC 0x564F4D56u       /* "VMOV": the header sector */
#define MOVIE_CHUNK_MAGIC 0x52464D56u /* "VMFR": a video sector */
#define MOVIE_VERSION 1u
#define MOVIE_FILLER_FRAME 0xFFFFu    /* a video sector that carries no frame */

#define MOVIE_SECTOR_BYTES 2048u
#define MOVIE_CHUNK_HEADER_BYTES 16u
#define MOVIE_CHUNK_PAYLOAD_BYTES (MOVIE_SECTOR_BYTES - MOVIE_CHUNK_HEADER_BYTES)

/* Subheaders: every sector of the stream is file 1, channel 1. */
#define MOVIE_XA_FILE 1u
#define MOVIE_XA_CHANNEL 1u
#define MOVIE_SUBMODE_VIDEO 0x48u /* real-time, data */
#define MOVIE_SUBMODE_AUDIO 0x64u /* real-time, Form 2, audio */
#define MOVIE_XA_CODING 0x00u     /* mono, 37,800 Hz, 4-bit */
/* One XA sector in this many, so that a single-speed read (75 sectors a
   second) feeds the sound as fast as it plays: 4,032 samples at 37,800 Hz. */
#define MOVIE_XA_INTERLEAVE 8u
#define MOVIE_XA_SLOT 1u /* its place in each group of MOVIE_XA_INTERLEAVE */
/* The first group carries a second one right after it, so that the sound
   stays a sector ahead of the drive and never runs dry. */
#define MOVIE_XA_LEAD_SLOT 2u

typedef struct MovieHeader {
    uint32_t magic;            /* MOVIE_MAGIC */
    uint32_t version;          /* MOVIE_VERSION */
    uint16_t frames;           /* pictures in the movie */
    uint16_t width, height;    /* pixels, multiples of 16 */
    uint16_t vblanks_per_frame;/* how long each picture shows */
    uint16_t stream_sectors;   /* sectors of the whole stream, this one included */
    uint16_t xa_sectors;       /* of them audio */
    uint32_t reserved[3];
    uint8_t quant[128];        /* luma then chroma quantisation tables, stream order */
    uint16_t scale[64];        /* inverse DCT matrix, row by row */
} MovieHeader;

typedef struct MovieChunk {
    uint32_t magic;       /* MOVIE_CHUNK_MAGIC */
    uint16_t frame;       /* MOVIE_FILLER_FRAME for a filler */
    uint16_t chunk;       /* its place in the frame */
    uint16_t chunks;      /* sectors of the frame */
    uint16_t reserved;
    uint32_t frame_bytes; /* decoder input of the whole frame, a multiple of 4 */
} MovieChunk;

#ifdef __cplusplus
static_assert(sizeof(MovieHeader) == 288, "movie header size");
static_assert(sizeof(MovieChunk) == MOVIE_CHUNK_HEADER_BYTES, "movie chunk header size");
#else
_Static_assert(sizeof(MovieHeader) == 288, "movie header size");
_Static_assert(sizeof(MovieChunk) == MOVIE_CHUNK_HEADER_BYTES, "movie chunk header size");
#endif
