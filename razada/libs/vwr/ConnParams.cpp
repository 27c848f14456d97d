#include "vwr/ConnParams.h"

#include <climits>
#include <cstring>

#include "plat/Configuration.h"
#include "vwr/ServerRec.h"
#include "vwr/VwrStrings.h"

namespace vwr {

namespace {

RegisterMessages gRegister;

constexpr const char* kQualityNames[] = {"Auto", "High", "Medium", "Low", "Custom", nullptr};
// Direct UDP: none, with TCP as the fallback, or UDP alone.
constexpr const char* kEnableUdpNames[] = {"False", "True", "Force", nullptr};
constexpr const char* kEncryptionNames[] = {"Server",   "AlwaysMaximum", "AlwaysOn",
                                            "PreferOn", "PreferOff",     nullptr};

}  // namespace

void registerConnParams(plat::Configuration& c) {
  c.newEnumParam("Quality", "vwr_desc_quality", "Auto", kQualityNames);
  c.newEnumParam("Encryption", "vwr_desc_encryption", "Server", kEncryptionNames);
  c.newStringParam("Scaling", "vwr_desc_scaling", "FitAutoAspect");
  c.newStringParam("ScalingMonitors", "vwr_desc_scalingmonitors", "", true);
  c.newBoolParam("SendPointerEvents", "vwr_desc_sendpointerevents", true);
  c.newBoolParam("SendKeyEvents", "vwr_desc_sendkeyevents", true);
  c.newBoolParam("ClientCutText", "vwr_desc_clientcuttext", true);
  c.newBoolParam("ServerCutText", "vwr_desc_servercuttext", true);
  c.newBoolParam("SendVolumeKeys", "vwr_desc_sendvolumekeys", false);
  c.newBoolParam("SendMediaKeys", "vwr_desc_sendmediakeys", false);
  c.newBoolParam("SendSpecialKeys", "vwr_desc_sendspecialkeys", true);
  c.newStringParam("UserName", "vwr_desc_username", "");
  c.newIntParam("VerifyId", "vwr_desc_verifyid", 2, true, 0, 5);
  c.newStringParam("IdHash", "vwr_desc_idhash", "", true);
  c.newBoolParam("WarnUnencrypted", "vwr_desc_warnunencrypted", true);
  c.newStringParam("ProtocolVersion", "rfb_param_protocolversion", "", true);
  c.newIntParam("KeepAliveInterval", "cmisc_param_keepaliveinterval", 60, true, 0, INT_MAX);
  c.newIntParam("KeepAliveResponseTimeout", "cmisc_param_keepaliveresponsetimeout", 0, true, 0,
                INT_MAX);
  c.newIntParam("HandshakeTimeout", "vwr_desc_handshaketimeout", 30, true, 0, INT_MAX);
  c.newIntParam("NotRespondingTimeout", "vwr_desc_notrespondingtimeout", 5, true, 0, INT_MAX);
  c.newIntParam("ClipboardKeystrokesEnable", "cmisc_clipboardkeystrokes_enable_param", 2, false, 0,
                2);
  c.newIntParam("_MaxClipboardKeystrokesPasteSize", "vwr_desc_maxclipboardkeystrokes", 128, true, 0,
                INT_MAX);
  c.newIntParam("PasswordKeystrokesEnable", "vwr_desc_passwordkeystrokesenable", 2, false, 0, 2);
  c.newIntParam("PasswordKeystrokesTime", "vwr_desc_passwordkeystrokestime", 30, true, 0, INT_MAX);
  c.newStringParam("ScrollWheelAccel", "vwr_desc_scrollwheelaccel", "1.0", true);
  c.newIntParam("BumpScrollSpeed", "vwr_desc_bumpscrollspeed", 10, false, 1, 100);
  c.newBoolParam("UpdateScreenshot", "cmisc_thumb_update", true);
  c.newBoolParam("EnableChat", "vwr_desc_enablechat", true);
  c.newBoolParam("DynamicResolution", "entVwr_dynamic_resolution_param", false);
  c.newEnumParam("EnableUdpRfb", "cmisc_enableudprfb_param", "False", kEnableUdpNames);
  // 0 until the user chooses to hear the server's sound.
  c.newIntParam("AudioVolume", "cmisc_audio_param_audiovolume", 0, false, 0, 100);
}

UserNameParam::UserNameParam(plat::Configuration& config)
    : param_(config.getStringParam("UserName")) {}

plat::String UserNameParam::get() const {
  return expandUserName(param_->get(), loginName().c_str());
}

int UserNameParam::getPriority() const { return param_->getPriority(); }

bool UserNameParam::set(const char* text, int priority) {
  if (!text) text = "";
  if (std::strcmp(get().c_str(), text) == 0) return true;
  return param_->setParam(escapeUserName(text).get(), priority);
}

}  // namespace vwr
