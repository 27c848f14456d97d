#pragma once

#include <cstddef>
#include <vector>

#include "plat/String.h"

namespace os {

// Facts of a directory-service (Active Directory) binding; each may be null.
struct AdInfo {
  plat::String domainForestName;
  plat::String domainGuid;
  plat::String domainNameDns;
  plat::String domainNameFlat;
  plat::String nodeName;
  plat::String trustAccount;
};

// The binding of this machine. Linux has no system store that reports one,
// so every field is null here.
AdInfo getAdInfo();
// The host name a directory binding gives: the trust account without "$",
// joined with the DNS domain; null when the binding does not decide it.
plat::String hostNameFromAd(const AdInfo& ad);

// The computer's DNS domain name: what follows the first label of its
// canonical name (the host name as the resolver gives it, e.g. from
// /etc/hosts), else of the host name itself; empty when it has none.
plat::String getDnsDomainName();
// The domain part of a fully qualified name ("a.b.c" gives "b.c"); empty for
// a single label or a name that ends at its first dot.
plat::String dnsDomainOf(const char* name);

// The directory-bound name when there is one, else gethostname (the empty
// text when that fails). Never throws.
plat::String getHostName();
// The name this computer announces for local network discovery (the host
// name's first label), or null when it has none.
plat::String getLocalHostName();
// The computer's descriptive name (PRETTY_HOSTNAME of /etc/machine-info),
// else getLocalHostName.
plat::String getComputerName();
// One value of an environment-style file such as /etc/machine-info or
// /etc/os-release (quotes and backslash escapes removed); null when absent.
plat::String readEnvFileValue(const char* path, const char* key);

// The hardware model, or null.
plat::String getMachineModel();
// "RACK", "LAPTOP", "ALL_IN_ONE" or "DESKTOP", decided on the first call;
// null (then and always) when the hardware cannot be read.
const char* getMachineKind();
// The rules over an Apple model identifier such as "MacBookPro16,1".
plat::String machineModelFromRaw(const char* raw);
const char* machineKindFromRaw(const char* raw);
// The kind for an SMBIOS chassis type number; null for none.
const char* machineKindFromChassis(int chassisType);
// The model and kind from a folder of DMI values (sys_vendor, product_name,
// chassis_type), as the system shows them in /sys/class/dmi/id.
plat::String machineModelFromDmi(const char* folder);
const char* machineKindFromDmi(const char* folder);
// The hardware model identifier (the DMI product name as the system gives
// it, such as "MacBookPro16,1" or "20XW"), or null.
plat::String getHardwareModel();
// A readable model description: the vendor followed by the product name
// (the vendor left out when the product name begins with it), or null when
// the machine names no product.
plat::String getModelDescription();
plat::String hardwareModelFromDmi(const char* folder);
plat::String modelDescriptionFromDmi(const char* folder);

// Appends each Ethernet interface's address as 12 lower-case hexadecimal
// digits, skipping duplicates and all-zero addresses.
void getEthernetMacAddrs(std::vector<plat::String>& list);

// "<distribution name> (Linux <kernel release>)".
plat::String getOsVersionText();
// The same from an os-release file and a kernel release (null: unknown);
// "Linux <release>" when the file names no distribution.
plat::String osVersionText(const char* osReleasePath, const char* kernelRelease);
// The hardware name from uname ("x86_64"), or the error's text.
const char* getMachineName(char (&buf)[32]);
// The machine's stable identifier (/etc/machine-id), or null.
plat::String getMachineId();

// Fills the buffer from the system's random device.
void getRandomBytes(void* buf, size_t len);

}  // namespace os
