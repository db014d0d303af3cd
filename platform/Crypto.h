/** @file
  SHA-256, HMAC-SHA-256, PBKDF2-HMAC-SHA-256 and MD5 for driver code, written
  out plainly: the driver also runs as a freestanding firmware image with no
  crypto library to link. Stored password hashes are built from the SHA-256
  family; MD5 serves only protocols that demand it (CHAP's Response).

  Every context may hold key material or secrets derived from a password;
  the Final routines wipe their context, and a caller that abandons a
  context early wipes it with SecureZeroMem.
**/
#pragma once

#include "platform/uefi/Uefi.h"

#define SHA256_DIGEST_SIZE 32
#define SHA256_BLOCK_SIZE 64

typedef struct {
  UINT32 State[8];
  UINT64 Length; ///< bytes hashed so far
  UINT8 Block[SHA256_BLOCK_SIZE];
  UINTN Used; ///< bytes waiting in Block
} SHA256_CONTEXT;

#define MD5_DIGEST_SIZE 16
#define MD5_BLOCK_SIZE 64

typedef struct {
  UINT32 State[4];
  UINT64 Length; ///< bytes hashed so far
  UINT8 Block[MD5_BLOCK_SIZE];
  UINTN Used; ///< bytes waiting in Block
} MD5_CONTEXT;

typedef struct {
  SHA256_CONTEXT Inner; ///< keyed with the inner pad, then the message
  SHA256_CONTEXT Outer; ///< keyed with the outer pad
} HMAC_SHA256_CONTEXT;

VOID Sha256Init(OUT SHA256_CONTEXT *Context);
/// Adds Size bytes; a NULL Data with Size 0 adds nothing.
VOID Sha256Update(IN OUT SHA256_CONTEXT *Context, IN const VOID *Data, IN UINTN Size);
/// Writes the digest and wipes the context.
VOID Sha256Final(IN OUT SHA256_CONTEXT *Context, OUT UINT8 Digest[SHA256_DIGEST_SIZE]);
/// The digest of one buffer.
VOID Sha256(IN const VOID *Data, IN UINTN Size, OUT UINT8 Digest[SHA256_DIGEST_SIZE]);

VOID Md5Init(OUT MD5_CONTEXT *Context);
/// Adds Size bytes; a NULL Data with Size 0 adds nothing.
VOID Md5Update(IN OUT MD5_CONTEXT *Context, IN const VOID *Data, IN UINTN Size);
/// Writes the digest and wipes the context.
VOID Md5Final(IN OUT MD5_CONTEXT *Context, OUT UINT8 Digest[MD5_DIGEST_SIZE]);
/// The digest of one buffer (RFC 1321).
VOID Md5(IN const VOID *Data, IN UINTN Size, OUT UINT8 Digest[MD5_DIGEST_SIZE]);

/// Keys a context (a key longer than a block is hashed first).
VOID HmacSha256Init(OUT HMAC_SHA256_CONTEXT *Context, IN const VOID *Key, IN UINTN KeySize);
VOID HmacSha256Update(IN OUT HMAC_SHA256_CONTEXT *Context, IN const VOID *Data, IN UINTN Size);
/// Writes the MAC and wipes the context.
VOID HmacSha256Final(IN OUT HMAC_SHA256_CONTEXT *Context, OUT UINT8 Mac[SHA256_DIGEST_SIZE]);
/// The MAC of one buffer.
VOID HmacSha256(IN const VOID *Key, IN UINTN KeySize, IN const VOID *Data, IN UINTN Size,
                OUT UINT8 Mac[SHA256_DIGEST_SIZE]);

/**
  PBKDF2 with HMAC-SHA-256 as its pseudo-random function.

  @param Iterations  At least 1.
  @param Output      OutputSize bytes of derived key.

  @retval EFI_SUCCESS            Output holds the derived key.
  @retval EFI_INVALID_PARAMETER  Iterations is 0, OutputSize is 0, Output is NULL,
                                 or Password / Salt is NULL with a non-zero size.
**/
EFI_STATUS Pbkdf2HmacSha256(IN const VOID *Password, IN UINTN PasswordSize, IN const VOID *Salt,
                            IN UINTN SaltSize, IN UINT32 Iterations, OUT UINT8 *Output,
                            IN UINTN OutputSize);

/// TRUE when Size bytes are equal; the time taken depends on Size only.
BOOLEAN ConstantTimeEqual(IN const VOID *First, IN const VOID *Second, IN UINTN Size);
