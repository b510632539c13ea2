// Identifiers of the library's own resources. Resource scripts include this
// header too, so it holds only preprocessor definitions.
#ifndef KV_RESOURCES_RESOURCEIDS_H
#define KV_RESOURCES_RESOURCEIDS_H

// Dialog templates.
#define IDD_MAINTENANCE_REMINDER 105
#define IDD_AGE_NOTICE 107

// Controls of both templates.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#define IDC_MAINTENANCE_TEXT 1012
#define IDC_REMIND_AGAIN 1013
#define IDC_AGE_TEXT 1014
#define IDC_DEALER_TEXT 1153

// String table.
#define IDS_PHONE_LINE 1
#define IDS_UNUSED 2
#define IDS_EMAIL_LINE 3
#define IDS_HOMEPAGE_LINE 4
#define IDS_MAINTENANCE_SENTENCE 5
#define IDS_REMIND_AT_NEXT_START 6
#define IDS_REMIND_NEXT_MONTH 7
#define IDS_REMIND_IN_A_YEAR 8
#define IDS_NO_INFORMATION 9
// Device names inside a sentence.
#define IDS_NAME_CORVEL80 10
#define IDS_NAME_CORVEL40 11
#define IDS_NAME_CORVEL20 12
#define IDS_NAME_LINTRA64 13
#define IDS_NAME_LINTRA88 14
#define IDS_NAME_SINDRA 15
#define IDS_NAME_PELLIN40 16
#define IDS_NAME_PELLIN80 17
#define IDS_NAME_TOBRIC 18
#define IDS_NAME_MIRLO 19
#define IDS_NAME_QUENBY 20
#define IDS_AGE_SENTENCE 21
// Device names opening a sentence.
#define IDS_START_CORVEL80 22
#define IDS_START_CORVEL40 23
#define IDS_START_CORVEL20 24
#define IDS_START_LINTRA64 25
#define IDS_START_LINTRA88 26
#define IDS_START_SINDRA 27
#define IDS_START_PELLIN40 28
#define IDS_START_PELLIN80 29
#define IDS_START_TOBRIC 30
#define IDS_START_MIRLO 31
#define IDS_START_QUENBY 32
#define IDS_CAPTION 33
#define IDS_NAME_FALORA 34
#define IDS_NAME_DASTREL 35
#define IDS_NAME_DUNMERE 36
#define IDS_START_FALORA 37
#define IDS_START_DASTREL 38
#define IDS_START_DUNMERE 39

#define IDS_FIRST 1
#define IDS_LAST 39

// The age sentence for an age of one year, in the languages whose grammar
// puts the count's noun in the singular there ("1 Jahr", not "1 Jahre"); the
// other languages leave it out and say every age with IDS_AGE_SENTENCE.
#define IDS_AGE_SENTENCE_ONE_YEAR 40

#endif
