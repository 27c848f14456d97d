/*
 * Keeps a program's RSA key: an asker gets the stored key at once, or waits in a list while a new
 * one is generated. loadKey() and storeKey() do the storage, in the file class through readKey()
 * and writeKey(), as bytes or hexadecimal text. A finished generation comes back through
 * privateKeyReady(), which stores the key, ends the generating state and then serves the waiters.
 * generated_ is set while a generation runs, which keeps a second one from starting.
 */
#include "crypto/RsaPrivateKeyStore.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "crypto/CryptoStrings.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "plat/TransactedFile.h"
#include "rdr/FileInStream.h"
#include "rdr/FileOutStream.h"
#include "rdr/HexInStream.h"
#include "rdr/HexOutStream.h"

namespace crypto {

static plat::LogSrc vlog("RsaPrivateKeyStore");
static RegisterStrings gRegisterStrings;

RsaPrivateKeyGetter::~RsaPrivateKeyGetter() = default;
RsaPublicKeyGetter::~RsaPublicKeyGetter() = default;
RsaPrivateKeyStore::Callback::~Callback() = default;
RsaPrivateKeyStore::CmdLineGenCallback::~CmdLineGenCallback() = default;

RsaPrivateKeyMissing::RsaPrivateKeyMissing(const char* text) : MbedTlsException(text, 0) {
  setType("RsaPrivateKeyMissing");
}

RsaPrivateKeyMissing::~RsaPrivateKeyMissing() = default;

void RsaPrivateKeyStore::CmdLineGenCallback::generating(bool started) {
  if (started)
    std::printf("%s ", LOC_TEXT("crypto_rsastore_generatingkey"));
  else
    std::printf("%s\n", LOC_TEXT("crypto_rsastore_generatingkeydone"));
  // The starting text has no newline, so without the flush line-buffered output would not show it
  // until the generation is over.
  std::fflush(stdout);
}

RsaPrivateKeyStore::RsaPrivateKeyStore(Callback* callback, bool generateWhenMissing, bool hex)
    : callback_(callback), generateWhenMissing_(generateWhenMissing), hex_(hex) {}

RsaPrivateKeyStore::~RsaPrivateKeyStore() = default;

// generated_ has to be set first: with inSlices false, generate() calls privateKeyReady() before
// it returns, and that moves the key out and destroys it. Nothing here may use generated_
// afterwards.
void RsaPrivateKeyStore::startGeneration(bool inSlices) {
  generated_ = std::make_unique<RsaPrivateKey>();
  if (callback_) callback_->generating(true);
  generated_->generate(this, inSlices);
}

void RsaPrivateKeyStore::getPrivateKey(RsaPrivateKeyReady* asker) {
  {
    RsaPrivateKey key;
    if (loadKey(key)) {
      asker->privateKeyReady(key);
      return;
    }
  }
  // A generation begun by startGenerating() takes askers even when this store may not generate by
  // itself. An asker that asks twice waits, and is called, once.
  if (!generateWhenMissing_ && !generated_) throw RsaPrivateKeyMissing("No RSA private key");
  if (std::find(privateWaiters_.begin(), privateWaiters_.end(), asker) == privateWaiters_.end())
    privateWaiters_.push_back(asker);
  if (!generated_) startGeneration(true);
}

void RsaPrivateKeyStore::getPublicKey(RsaPublicKeyReady* asker) {
  {
    RsaPrivateKey key;
    if (loadKey(key)) {
      RsaKey pub;
      pub.setPublicFrom(key);
      asker->publicKeyReady(pub);
      return;
    }
  }
  if (!generateWhenMissing_ && !generated_) throw RsaPrivateKeyMissing("No RSA private key");
  if (std::find(publicWaiters_.begin(), publicWaiters_.end(), asker) == publicWaiters_.end())
    publicWaiters_.push_back(asker);
  if (!generated_) startGeneration(true);
}

void RsaPrivateKeyStore::cancelGetPrivateKey(RsaPrivateKeyReady* asker) {
  std::erase(privateWaiters_, asker);
}

void RsaPrivateKeyStore::cancelGetPublicKey(RsaPublicKeyReady* asker) {
  std::erase(publicWaiters_, asker);
}

void RsaPrivateKeyStore::startGenerating(bool inSlices) {
  if (!generated_) startGeneration(inSlices);
}

// False does not mean that there is no key: with inSlices false, a generation started here is over
// when this returns. Without lookFirst a new key is made even if one is stored.
bool RsaPrivateKeyStore::ensureKey(bool lookFirst, bool inSlices) {
  if (lookFirst) {
    RsaPrivateKey key;
    if (loadKey(key)) return true;
  }
  startGenerating(inSlices);
  return false;
}

bool RsaPrivateKeyStore::readPublicKey(RsaKey& key) {
  RsaPrivateKey stored;
  if (!loadKey(stored)) return false;
  key.setPublicFrom(stored);
  return true;
}

void RsaPrivateKeyStore::readKey(RsaPrivateKey& key, rdr::InStream& in) {
  if (hex_) {
    rdr::HexInStream hexIn(in);
    hexIn.setSecure(true);
    key.readPrivate(hexIn);
  } else {
    key.readPrivate(in);
  }
  // Parts that were read but do not fit together throw here, which loadKey() can then take for a
  // damaged file.
  key.check();
}

void RsaPrivateKeyStore::writeKey(const RsaPrivateKey& key, rdr::OutStream& out) {
  if (hex_) {
    rdr::HexOutStream hexOut(out);
    hexOut.setSecure(true);
    key.writePrivate(hexOut);
    hexOut.flush();
  } else {
    key.writePrivate(out);
  }
}

void RsaPrivateKeyStore::privateKeyReady(RsaPrivateKey& key) {
  try {
    // A failed save is only logged: the waiters still get the key, but a later loadKey() may not
    // find it.
    storeKey(key);
  } catch (const plat::Exception& e) {
    vlog.error("Error storing private key: %s", e.msg());
  }
  // The key stays alive until the waiters are served; it is called from its
  // own timer, which allows its destruction before returning.
  std::unique_ptr<RsaPrivateKey> done = std::move(generated_);
  if (callback_) callback_->generating(false);
  while (!privateWaiters_.empty()) {
    RsaPrivateKeyReady* asker = privateWaiters_.back();
    // Taken off the list before the call, so that an asker may cancel or ask again from inside it.
    privateWaiters_.pop_back();
    asker->privateKeyReady(key);
  }
  if (!publicWaiters_.empty()) {
    RsaKey pub;
    pub.setPublicFrom(key);
    while (!publicWaiters_.empty()) {
      RsaPublicKeyReady* asker = publicWaiters_.back();
      publicWaiters_.pop_back();
      asker->publicKeyReady(pub);
    }
  }
}

RsaPrivateKeyStoreFile::RsaPrivateKeyStoreFile(const char* path, Callback* callback,
                                               bool generateWhenMissing, bool hex)
    : RsaPrivateKeyStore(callback, generateWhenMissing, hex), path_(path) {}

RsaPrivateKeyStoreFile::~RsaPrivateKeyStoreFile() = default;

bool RsaPrivateKeyStoreFile::loadKey(RsaPrivateKey& key) {
  if (!path_.get() || !path_.get()[0]) throw MbedTlsException("No private key file specified", 0);
  try {
    if (!plat::fileExists(path_.get())) return false;
    rdr::FileInStream in(path_.get());
    in.setSecure(true);
    try {
      readKey(key, in);
    } catch (const plat::SystemException&) {
      // A file that cannot be read stays where it is, as the failure says nothing about the key in
      // it.
      throw;
    } catch (const plat::Exception& e) {
      // Read, but no key: nothing will ever load from it again.
      if (!setAsideDamaged_) throw;
      const std::string aside = std::string(path_.get()) + ".damaged";
      // If the file cannot be moved, loading fails instead of answering false, which would let a
      // new key be written over it.
      if (std::rename(path_.get(), aside.c_str()) != 0) throw;
      vlog.error("Damaged private key in %s (%s) set aside as %s", path_.get(), e.msg(),
                 aside.c_str());
      return false;
    }
    return true;
  } catch (const plat::Exception& e) {
    throw MbedTlsException(1, "Error getting private key from %s: %s", path_.get(), e.msg());
  }
}

void RsaPrivateKeyStoreFile::storeKey(const RsaPrivateKey& key) {
  if (!path_.get() || !path_.get()[0]) throw MbedTlsException("No private key file specified", 0);
  plat::String folder = plat::dirName(path_.get());
  if (folder.get() && folder.get()[0]) plat::mkDirs(folder.get(), true);
  // If writeKey() throws, commit() is not reached and the file under path_ keeps its former
  // content.
  rdr::TransactedFileOutStream out(path_.get(), plat::TransactedFile::kPrivate);
  out.setSecure(true);
  writeKey(key, out);
  out.commit();
}

}  // namespace crypto
