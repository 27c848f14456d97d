/* A Cryptoki module for the tests, for what SoftHSM cannot show; the
   environment chooses its faults when the function list is fetched:
   FAKE_CK_VERSION "major.minor" (2.40), FAKE_CK_ALREADY=1 (C_Initialize says
   already initialised), FAKE_CK_CLOSE_FAIL=1 (C_CloseSession fails),
   FAKE_CK_NO_GETINFO=1 (no C_GetInfo in the list). One slot, whose token
   reports a maximum PIN length of 1000, holds one certificate object whose
   category the module does not know (CKR_ATTRIBUTE_TYPE_INVALID) and whose
   value is FAKE_CK_CERT's file, or garbage; every search finds that one
   object, so it also stands for the certificate's key pair. For signing:
   FAKE_CK_PIN is the user PIN; each wrong one counts down from 3 tries,
   the token then reporting CKF_USER_PIN_FINAL_TRY and at the last
   CKF_USER_PIN_LOCKED; FAKE_CK_NO_LOGIN=1 drops CKF_LOGIN_REQUIRED. The
   only mechanism is CKM_SHA256_RSA_PKCS, whose signature is all 0x5a.
   FAKE_CK_PAD=1 reports CKF_PROTECTED_AUTHENTICATION_PATH: C_Login then takes
   no PIN and FAKE_CK_PAD_WRONG=1 makes the pad's PIN wrong. FAKE_CK_BLOCK=1
   makes C_Login wait until the test calls fake_ck_release(); the test reads
   fake_ck_waiting() and fake_ck_closed() (C_CloseSession calls). */
#include <p11-kit/pkcs11.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Implements just enough of a PKCS #11 module for a store to find a certificate, log in and sign,
   with its state in file-level variables. C_GetFunctionList fills the table, resets that state and
   reads most of the settings, so it has to run before anything else. The find, login and sign
   functions then work from what it left. The gate mutex guards waiting, released and closed,
   through which a test thread follows and frees a login blocked on another thread. */
static CK_FUNCTION_LIST list;
static unsigned char certValue[8192];
static CK_ULONG certLength;
static int closeFails;
static int found;
static int triesLeft;
static int loggedIn;
static int loginRequired;
static int padReader;
static int blockLogin;
static pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gateMoved = PTHREAD_COND_INITIALIZER;
static int waiting;
static int released;
static int closed;

int fake_ck_waiting(void) {
  pthread_mutex_lock(&gate);
  const int n = waiting;
  pthread_mutex_unlock(&gate);
  return n;
}
/* The release is remembered: if it comes before C_Login starts to wait, that login passes straight
   through. */
void fake_ck_release(void) {
  pthread_mutex_lock(&gate);
  released = 1;
  pthread_cond_broadcast(&gateMoved);
  pthread_mutex_unlock(&gate);
}
int fake_ck_closed(void) {
  pthread_mutex_lock(&gate);
  const int n = closed;
  pthread_mutex_unlock(&gate);
  return n;
}

/* Cryptoki text fields have a fixed width, are filled with blanks and carry no terminator. "Fake
   token" in the 32-byte label becomes 10 letters and 22 blanks; longer text is cut at the width. */
static void pad(unsigned char* field, size_t width, const char* text) {
  memset(field, ' ', width);
  memcpy(field, text, strlen(text) < width ? strlen(text) : width);
}

static CK_RV initialize(void* args) {
  (void)args;
  /* Read at each call, not when the list is fetched, so a test can change it afterwards. */
  const char* v = getenv("FAKE_CK_ALREADY");
  return v && v[0] == '1' ? CKR_CRYPTOKI_ALREADY_INITIALIZED : CKR_OK;
}
static CK_RV finalize(void* args) {
  (void)args;
  return CKR_OK;
}
static CK_RV getInfo(CK_INFO* info) {
  memset(info, 0, sizeof *info);
  /* Repeats the version from the function list, so FAKE_CK_VERSION shows up in both places. */
  info->cryptokiVersion = list.version;
  pad(info->manufacturerID, sizeof info->manufacturerID, "Fake Maker");
  pad(info->libraryDescription, sizeof info->libraryDescription, "Fake Cryptoki");
  info->libraryVersion.major = 1;
  info->libraryVersion.minor = 5;
  return CKR_OK;
}
static CK_RV getSlotList(unsigned char present, CK_SLOT_ID* slots, CK_ULONG* count) {
  (void)present;
  /* A null array asks only for the count, as in the usual two-call pattern; an array with no room
     gets the needed count and an error. */
  if (slots) {
    if (*count < 1) {
      *count = 1;
      return CKR_BUFFER_TOO_SMALL;
    }
    slots[0] = 7;
  }
  *count = 1;
  return CKR_OK;
}
static CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO* info) {
  (void)slot;
  memset(info, 0, sizeof *info);
  /* The blanks and the tab around the name are deliberate input for a caller that trims it. */
  pad(info->slotDescription, sizeof info->slotDescription, "  Fake reader \t");
  pad(info->manufacturerID, sizeof info->manufacturerID, "Fake Maker");
  info->flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
  return CKR_OK;
}
static CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  (void)slot;
  memset(info, 0, sizeof *info);
  pad(info->label, sizeof info->label, "Fake token");
  pad(info->manufacturerID, sizeof info->manufacturerID, "Fake Maker");
  pad(info->model, sizeof info->model, "F1");
  pad(info->serialNumber, sizeof info->serialNumber, "0042");
  info->flags = (loginRequired ? CKF_LOGIN_REQUIRED : 0) | CKF_TOKEN_INITIALIZED |
                CKF_USER_PIN_INITIALIZED | 0x1000000 |
                (padReader ? CKF_PROTECTED_AUTHENTICATION_PATH : 0);
  /* From 3 tries, the first wrong PIN leaves 2 and no flag, the second leaves 1 and sets
     FINAL_TRY, the third leaves 0 and sets LOCKED. */
  if (triesLeft == 1) info->flags |= CKF_USER_PIN_FINAL_TRY;
  if (triesLeft == 0) info->flags |= CKF_USER_PIN_LOCKED;
  info->ulMaxPinLen = 1000;
  info->ulMinPinLen = 4;
  return CKR_OK;
}
static CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, void* app, CK_NOTIFY notify,
                         CK_SESSION_HANDLE* session) {
  (void)slot, (void)flags, (void)app, (void)notify;
  *session = 99;
  return CKR_OK;
}
static CK_RV closeSession(CK_SESSION_HANDLE session) {
  (void)session;
  pthread_mutex_lock(&gate);
  /* Counted before the result is chosen, so a close that reports failure counts as well. */
  closed++;
  pthread_mutex_unlock(&gate);
  return closeFails ? CKR_DEVICE_ERROR : CKR_OK;
}
static CK_RV findInit(CK_SESSION_HANDLE s, CK_ATTRIBUTE* t, CK_ULONG n) {
  (void)s, (void)t, (void)n;
  /* Restarts the search; without it a second search would find nothing. */
  found = 0;
  return CKR_OK;
}
static CK_RV find(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE* objects, CK_ULONG max, CK_ULONG* n) {
  (void)s, (void)max;
  *n = found ? 0 : 1;
  if (!found) objects[0] = 5;
  found = 1;
  return CKR_OK;
}
static CK_RV findFinal(CK_SESSION_HANDLE s) {
  (void)s;
  return CKR_OK;
}
/* Follows the Cryptoki rule that one bad attribute does not stop the rest: each entry gets its own
   length or CK_UNAVAILABLE_INFORMATION, and the return value reports that something failed. */
static CK_RV getAttributes(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE* t, CK_ULONG n) {
  (void)s, (void)o;
  CK_RV rv = CKR_OK;
  for (CK_ULONG i = 0; i < n; i++) {
    const void* value = NULL;
    CK_ULONG length = 0;
    static const char label[] = "  Fake cert  ";
    static const char id[] = {0x0a, 0x0b};
    switch (t[i].type) {
      case CKA_LABEL:
        /* The label is 13 bytes, blanks included and the terminator left out; the ID below has no
           terminator to drop. */
        value = label, length = sizeof label - 1;
        break;
      case CKA_ID:
        value = id, length = sizeof id;
        break;
      case CKA_VALUE:
        value = certValue, length = certLength;
        break;
      default:
        t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
        rv = CKR_ATTRIBUTE_TYPE_INVALID;
        /* Continues the for loop, skipping the copy below, so attributes after an unknown one are
           still answered. */
        continue;
    }
    /* A null pValue is a length query; the caller then comes back with a buffer of that size. */
    if (!t[i].pValue) {
      t[i].ulValueLen = length;
    } else if (t[i].ulValueLen < length) {
      t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      /* Keeps an earlier error rather than replacing it with the buffer one. */
      rv = rv == CKR_OK ? CKR_BUFFER_TOO_SMALL : rv;
    } else {
      memcpy(t[i].pValue, value, length);
      t[i].ulValueLen = length;
    }
  }
  return rv;
}

static CK_RV getSessionInfo(CK_SESSION_HANDLE s, CK_SESSION_INFO* info) {
  (void)s;
  memset(info, 0, sizeof *info);
  info->slotID = 7;
  /* loggedIn belongs to the module, not to one session: closeSession leaves it alone, while logout
     and a new C_GetFunctionList clear it. */
  info->state = loggedIn ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
  info->flags = CKF_SERIAL_SESSION;
  return CKR_OK;
}
static CK_RV login(CK_SESSION_HANDLE s, CK_USER_TYPE user, CK_UTF8CHAR* pin, CK_ULONG length) {
  (void)s, (void)user;
  /* The wait comes before any PIN check, so a blocked login uses up no try until it is released.
     pthread_cond_wait gives up the gate while it sleeps, which lets fake_ck_waiting() and
     fake_ck_release() in. */
  if (blockLogin) {
    pthread_mutex_lock(&gate);
    waiting = 1;
    while (!released) pthread_cond_wait(&gateMoved, &gate);
    waiting = 0;
    /* Uses up the release, so the next blocked login needs one of its own. */
    released = 0;
    pthread_mutex_unlock(&gate);
  }
  /* Read at each login, so the PIN can be changed between tries. With FAKE_CK_PIN unset, every PIN
     given is wrong. */
  const char* want = getenv("FAKE_CK_PIN");
  /* Checked before the PIN, so even the right one is refused once the tries are gone. */
  if (triesLeft == 0) return CKR_PIN_LOCKED;
  if (padReader) {
    const char* wrong = getenv("FAKE_CK_PAD_WRONG");
    /* With a PIN pad the caller must pass a null PIN and length 0; anything else is an error that
       costs no try. */
    if (pin || length) return CKR_ARGUMENTS_BAD;
    if (!wrong || wrong[0] != '1') {
      loggedIn = 1;
      return CKR_OK;
    }
  } else if (want && pin && length == strlen(want) && memcmp(pin, want, length) == 0) {
    loggedIn = 1;
    /* A correct PIN restores all three tries. */
    triesLeft = 3;
    return CKR_OK;
  }
  triesLeft--;
  return CKR_PIN_INCORRECT;
}
static CK_RV logout(CK_SESSION_HANDLE s) {
  (void)s;
  loggedIn = 0;
  return CKR_OK;
}
/* The parameter list hides the file's function list of the same name. */
static CK_RV getMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE* list, CK_ULONG* count) {
  (void)slot;
  if (list && *count >= 1) list[0] = CKM_SHA256_RSA_PKCS;
  *count = 1;
  return CKR_OK;
}
static CK_RV getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info) {
  (void)slot;
  if (type != CKM_SHA256_RSA_PKCS) return CKR_MECHANISM_INVALID;
  memset(info, 0, sizeof *info);
  info->flags = CKF_SIGN | CKF_HW;
  return CKR_OK;
}
static CK_RV signInit(CK_SESSION_HANDLE s, CK_MECHANISM* m, CK_OBJECT_HANDLE key) {
  (void)s, (void)key;
  return m->mechanism == CKM_SHA256_RSA_PKCS ? CKR_OK : CKR_MECHANISM_INVALID;
}
/* Ignores the data and the key. The signature fills the length the caller passed in, and
   *outLength keeps that value. */
static CK_RV sign(CK_SESSION_HANDLE s, CK_BYTE* data, CK_ULONG length, CK_BYTE* out,
                  CK_ULONG* outLength) {
  (void)s, (void)data, (void)length;
  if (loginRequired && !loggedIn) return CKR_USER_NOT_LOGGED_IN;
  memset(out, 0x5a, *outLength);
  return CKR_OK;
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST** out) {
  /* Entries not set below stay null, so a caller sees them as functions the module lacks. */
  memset(&list, 0, sizeof list);
  const char* v = getenv("FAKE_CK_VERSION");
  int major = 2, minor = 40;
  /* A value without a minor part, such as "3", changes only the major number and gives 3.40. */
  if (v) sscanf(v, "%d.%d", &major, &minor);
  list.version.major = (unsigned char)major;
  list.version.minor = (unsigned char)minor;
  list.C_Initialize = initialize;
  list.C_Finalize = finalize;
  const char* noInfo = getenv("FAKE_CK_NO_GETINFO");
  /* Leaves the entry null when switched off, rather than pointing it at a function that fails. */
  if (!noInfo || noInfo[0] != '1') list.C_GetInfo = getInfo;
  list.C_GetSlotList = getSlotList;
  list.C_GetSlotInfo = getSlotInfo;
  list.C_GetTokenInfo = getTokenInfo;
  list.C_OpenSession = openSession;
  list.C_CloseSession = closeSession;
  list.C_FindObjectsInit = findInit;
  list.C_FindObjects = find;
  list.C_FindObjectsFinal = findFinal;
  list.C_GetAttributeValue = getAttributes;
  list.C_GetSessionInfo = getSessionInfo;
  list.C_Login = login;
  list.C_Logout = logout;
  list.C_GetMechanismList = getMechanismList;
  list.C_GetMechanismInfo = getMechanismInfo;
  list.C_SignInit = signInit;
  list.C_Sign = sign;
  triesLeft = 3;
  loggedIn = 0;
  const char* noLogin = getenv("FAKE_CK_NO_LOGIN");
  loginRequired = !noLogin || noLogin[0] != '1';
  const char* pad = getenv("FAKE_CK_PAD");
  padReader = pad && pad[0] == '1';
  const char* block = getenv("FAKE_CK_BLOCK");
  blockLogin = block && block[0] == '1';
  /* Clears counts and any leftover release from an earlier use of the module. */
  pthread_mutex_lock(&gate);
  waiting = released = closed = 0;
  pthread_mutex_unlock(&gate);
  const char* fails = getenv("FAKE_CK_CLOSE_FAIL");
  closeFails = fails && fails[0] == '1';
  certLength = 0;
  const char* cert = getenv("FAKE_CK_CERT");
  FILE* f = cert ? fopen(cert, "rb") : NULL;
  if (f) {
    /* Reads at most the 8192 bytes of certValue; a longer file is cut there. */
    certLength = fread(certValue, 1, sizeof certValue, f);
    fclose(f);
  } else {
    /* With no readable file the value is seven bytes that are no certificate, which tests how a
       caller handles one it cannot parse. */
    memcpy(certValue, "garbage", 7);
    certLength = 7;
  }
  *out = &list;
  return CKR_OK;
}
