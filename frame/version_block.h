// The version block a plug-in carries in its file, in a section of its own, so
// that a host reads it from the file without loading the library.
#pragma once

#define KIVO_VERSION_SECTION ".kivo_version"

// Key=value lines; the translation 040904b0 is US English, UTF-16 code page.
#define KIVO_VERSION_BLOCK(NAME)                                                              \
    [[gnu::section(KIVO_VERSION_SECTION), gnu::used]] static const char kKivoVersionBlock[] = \
        "FileVersionNumber=1.1.0.0\n"                                                         \
        "ProductVersionNumber=1.1.0.0\n"                                                      \
        "Translation=040904b0\n"                                                              \
        "CompanyName=Kivo Software\n"                                                         \
        "FileDescription=" NAME                                                               \
        "\n"                                                                                  \
        "FileVersion=1.001.000.0\n"                                                           \
        "InternalName=" NAME                                                                  \
        "\n"                                                                                  \
        "LegalCopyright=Copyright (C) Kivo Software\n"                                        \
        "OriginalFilename=" NAME                                                              \
        ".dpo\n"                                                                              \
        "ProductName=Kivo scan destinations\n"                                                \
        "ProductVersion=001.001.000.000\n"
