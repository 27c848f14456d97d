#pragma once

#include "plat/String.h"

namespace hostedremoteaccess {

// What the system says of this device; null texts are unknown.
struct DeviceFacts {
  plat::String computerName;
  plat::String localHostName;
  plat::String userName;
  plat::String hostName;
  plat::String modelDescription;
  plat::String hardwareModel;
  plat::String osVersion;
  plat::String appName;
  plat::String productVersion;

  // Read from the host now.
  static DeviceFacts fromSystem();
};

// The description of this device that a sign-in sends to the cloud. Every
// field is a text, empty when the system gives nothing.
struct DeviceDescription {
  DeviceDescription();
  explicit DeviceDescription(const DeviceFacts& facts);

  plat::String name;
  plat::String machineName;
  plat::String deviceName;
  plat::String deviceForm;
  plat::String osName;
  plat::String appName;
};

}  // namespace hostedremoteaccess
