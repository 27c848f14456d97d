/* A PAM module for the tests, scripted by the user name. */
#define PAM_SM_AUTH
#define PAM_SM_ACCOUNT
#include <security/pam_modules.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int ask(pam_handle_t* h, int style, const char* text, char** answer) {
  const struct pam_conv* conv = NULL;
  if (pam_get_item(h, PAM_CONV, (const void**)&conv) != PAM_SUCCESS || !conv) return PAM_CONV_ERR;
  struct pam_message m = {style, text};
  const struct pam_message* mp = &m;
  struct pam_response* r = NULL;
  int rc = conv->conv(1, &mp, &r, conv->appdata_ptr);
  if (rc != PAM_SUCCESS) return rc;
  if (answer) *answer = r && r->resp ? strdup(r->resp) : NULL;
  if (r) {
    if (r->resp) {
      memset(r->resp, 0, strlen(r->resp));
      free(r->resp);
    }
    free(r);
  }
  return PAM_SUCCESS;
}

static int askPassword(pam_handle_t* h, const char* want) {
  char* pw = NULL;
  int rc = ask(h, PAM_PROMPT_ECHO_OFF, "  Password: ", &pw);
  if (rc != PAM_SUCCESS) return rc;
  rc = pw && strcmp(pw, want) == 0 ? PAM_SUCCESS : PAM_AUTH_ERR;
  if (pw) {
    memset(pw, 0, strlen(pw));
    free(pw);
  }
  return rc;
}

/* With the argument log=<file>, each authentication appends the user's name
   there: a test sees which attempts reached PAM. */
static void logCall(int argc, const char** argv, const char* user) {
  for (int i = 0; i < argc; i++) {
    if (strncmp(argv[i], "log=", 4) != 0) continue;
    FILE* f = fopen(argv[i] + 4, "a");
    if (!f) return;
    fprintf(f, "%s\n", user);
    fclose(f);
  }
}

/* With the argument hold=<user>:<file>, that user's authentication waits
   until the file exists (20 s at most), as a slow check (pam_unix's delay
   after a failure) would: a test decides when it ends. */
static void holdFor(int argc, const char** argv, const char* user) {
  size_t n = strlen(user);
  for (int i = 0; i < argc; i++) {
    if (strncmp(argv[i], "hold=", 5) != 0) continue;
    const char* spec = argv[i] + 5;
    if (strncmp(spec, user, n) != 0 || spec[n] != ':') continue;
    for (int waited = 0; waited < 2000 && access(spec + n + 1, F_OK) != 0; waited++) usleep(10000);
  }
}

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* h, int flags, int argc, const char** argv) {
  const char* user = NULL;
  if (pam_get_item(h, PAM_USER, (const void**)&user) != PAM_SUCCESS || !user) return PAM_AUTH_ERR;
  logCall(argc, argv, user);
  holdFor(argc, argv, user);
  if (strcmp(user, "twoprompts") == 0) {
    char* t = NULL;
    int rc = ask(h, PAM_PROMPT_ECHO_ON, "Token:", &t);
    free(t);
    if (rc != PAM_SUCCESS) return rc;
    return askPassword(h, "secret");
  }
  if (strcmp(user, "infoonly") == 0) return ask(h, PAM_TEXT_INFO, " Welcome \n", NULL);
  if (strcmp(user, "infoprompt") == 0) {
    /* A notice and a question in one conversation call, as one-time codes do. */
    const struct pam_conv* conv = NULL;
    pam_get_item(h, PAM_CONV, (const void**)&conv);
    struct pam_message m[2] = {{PAM_TEXT_INFO, "Code sent"}, {PAM_PROMPT_ECHO_ON, "Code:"}};
    const struct pam_message* mp[2] = {&m[0], &m[1]};
    struct pam_response* r = NULL;
    int rc = conv->conv(2, mp, &r, conv->appdata_ptr);
    if (rc != PAM_SUCCESS) return rc;
    rc = r && r[1].resp && strcmp(r[1].resp, "42") == 0 ? PAM_SUCCESS : PAM_AUTH_ERR;
    if (r) {
      free(r[0].resp);
      free(r[1].resp);
      free(r);
    }
    return rc;
  }
  if (strcmp(user, "errmsg") == 0) {
    const struct pam_conv* conv = NULL;
    pam_get_item(h, PAM_CONV, (const void**)&conv);
    struct pam_message m[3] = {{PAM_ERROR_MSG, "disk full"},
                               {PAM_PROMPT_ECHO_OFF, "Password:"},
                               {PAM_ERROR_MSG, "try later"}};
    const struct pam_message* mp[3] = {&m[0], &m[1], &m[2]};
    struct pam_response* r = NULL;
    return conv->conv(3, mp, &r, conv->appdata_ptr);
  }
  if (strcmp(user, "nobodyhere") == 0) return PAM_USER_UNKNOWN;
  if (strcmp(user, "hang") == 0) {
    sleep(35); /* past the helper channel's 30 s limit, then gone */
    return PAM_AUTH_ERR;
  }
  int rc = askPassword(h, "secret");
  if (rc == PAM_SUCCESS && strcmp(user, "renamed") == 0) pam_set_item(h, PAM_USER, "alice");
  return rc;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t* h, int flags, int argc, const char** argv) {
  return PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t* h, int flags, int argc, const char** argv) {
  const char* user = NULL;
  if (pam_get_item(h, PAM_USER, (const void**)&user) != PAM_SUCCESS || !user) return PAM_AUTH_ERR;
  if (strcmp(user, "newtok") == 0) return PAM_NEW_AUTHTOK_REQD;
  if (strcmp(user, "expired") == 0) return PAM_ACCT_EXPIRED;
  if (strcmp(user, "nobodyhere") == 0) return PAM_USER_UNKNOWN;
  if (strcmp(user, "acctprompt") == 0) return ask(h, PAM_PROMPT_ECHO_OFF, "Again:", NULL);
  return PAM_SUCCESS;
}
