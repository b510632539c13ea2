// Product settings: the one place that names the maker's data. Resource
// scripts include this header too, so it holds only preprocessor definitions.
#ifndef KV_CONFIG_PRODUCTSETTINGS_H
#define KV_CONFIG_PRODUCTSETTINGS_H

#define KV_COMPANY_NAME "Morvane"
#define KV_PRODUCT_NAME "Morvane ServiceBytes"
#define KV_FILE_DESCRIPTION "Morvane service information and maintenance reminders"
#define KV_INTERNAL_NAME "ServiceBytes"
#define KV_ORIGINAL_FILENAME "ServiceBytes.dll"
#define KV_COPYRIGHT "Copyright (C) Morvane"

#define KV_VERSION_MAJOR 1
#define KV_VERSION_MINOR 3
#define KV_VERSION_PATCH 0
#define KV_VERSION_BUILD 0
#define KV_VERSION_TEXT "1.3.0.0"

// USB vendor ID of the maker's HID displays.
#define KV_USB_VENDOR_ID 0x1FE4

// Registry key of the stored "Remind again" choices, below the machine's or
// the user's root key.
#define KV_REGISTRY_KEY "Software\\Morvane\\ServiceBytes"

// The default dealer: the maker itself, shown whenever a display names no
// dealer of the host's dealer file. Number 1; the country is its English
// name, which the locale layer turns into the user's language. Plain ASCII,
// because the dealer file and the resource compiler both read 8-bit text.
#define KV_DEFAULT_DEALER_ID 1
#define KV_DEFAULT_DEALER_NAME "Morvane GmbH"
#define KV_DEFAULT_DEALER_NAME2 ""
#define KV_DEFAULT_DEALER_STREET "Am Kalkofen 14"
#define KV_DEFAULT_DEALER_CITY "35394 Giessen"
#define KV_DEFAULT_DEALER_COUNTRY "Germany"
#define KV_DEFAULT_DEALER_PHONE "+49 641 9482 0"
#define KV_DEFAULT_DEALER_EMAIL "service@morvane.de"
#define KV_DEFAULT_DEALER_HOMEPAGE "www.morvane.de"

#endif
