/* Character classes and case mapping: EOF or a character value 0..255. A classifier
   answers 0 or its class bit, not 1. */
#ifndef __MORVANE_CTYPE_H
#define __MORVANE_CTYPE_H
int isalnum(int c);
int isalpha(int c);
int iscntrl(int c);
int isdigit(int c);
int isgraph(int c);
int islower(int c);
int isprint(int c);
int ispunct(int c);
int isspace(int c);
int isupper(int c);
int isxdigit(int c);
int tolower(int c);
int toupper(int c);
#endif
