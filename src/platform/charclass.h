// Character classes and case of the ANSI code page (Windows-1252), independent of any
// C library locale.
#pragma once

#include "platform/win_types.h"

BOOL IsCharAlphaA(char c);
BOOL IsCharAlphaNumericA(char c);
BOOL IsCharUpperA(char c);
BOOL IsCharLowerA(char c);
char CharToUpper1252(char c);
char CharToLower1252(char c);
// Upper-cases a zero-terminated text in place and returns it (null: returns null).
char* CharUpperA(char* text);
char* CharLowerA(char* text);
// Upper/lower-cases count bytes in place; returns count.
DWORD CharUpperBuffA(char* text, DWORD count);
DWORD CharLowerBuffA(char* text, DWORD count);
