#pragma once

// A function of the module that the page's script calls by `name`.
#define PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))
