/* The records that cross the launcher's netplay interface. Plain fixed-size
 * structures without pointers: the launcher zero-fills each before a get slot
 * fills it, so a provider may leave fields it does not know at zero. Texts
 * are NUL-terminated UTF-8 within their width. Read by C and C++ alike. */
#ifndef LAUNCHER_NETPLAY_RECORDS_H
#define LAUNCHER_NETPLAY_RECORDS_H
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCNetplayLobby RecompLauncherCNetplayLobby;
typedef struct RecompLauncherCNetplayMember RecompLauncherCNetplayMember;
typedef struct RecompLauncherCNetplayAddress RecompLauncherCNetplayAddress;
typedef struct RecompLauncherCNetplayChatMessage RecompLauncherCNetplayChatMessage;
typedef struct RecompLauncherCNetplayOnlinePlayer RecompLauncherCNetplayOnlinePlayer;
typedef struct RecompLauncherCNetplayModPlanEntry RecompLauncherCNetplayModPlanEntry;
typedef struct RecompLauncherCNetplayAutomatchQueue RecompLauncherCNetplayAutomatchQueue;
typedef struct RecompLauncherCNetplayAutomatchMatch RecompLauncherCNetplayAutomatchMatch;

/* One row of the lobby list; also what a join is asked for. */
struct RecompLauncherCNetplayLobby {
  char address[40];          /* "lan:" + host:port marks a LAN / Direct IP lobby */
  char name[160];            /* empty: "Unnamed lobby" */
  int32_t players;
  int32_t max_players;       /* 1 or less: the launcher's own room size */
  int32_t locked;            /* a password is needed */
  int32_t latency_ms;        /* negative: not measured */
  int32_t kind;              /* 1: two-console link lobby */
  char country[4];
  int32_t spectators_enabled;
  int32_t spectator_max;
  int32_t spectator_count;
  int32_t latency_estimated; /* latency_ms is an estimate */
};

/* One member of the current lobby. */
struct RecompLauncherCNetplayMember {
  int32_t seat;              /* players 0..7; spectators from spectator_seat_base */
  char name[64];
  char account_key[40];      /* moderation key; empty when signed out */
  int32_t ready;             /* has a verified copy of the game selected */
  int32_t is_host;
  int32_t latency_ms;
  int32_t is_local;
  int32_t bios_reported;     /* the next two fields are valid */
  int32_t has_retail_bios;
  int32_t host_uses_openbios;
  int32_t spectator;
  int32_t memcard_capable;
  int32_t memcard_present;
  int32_t memcard_offered;
  char country[4];
  int32_t mods_reported;     /* the two counts below are valid */
  int32_t missing_mods;
  int32_t missing_files;
  char needed_files[256];    /* "package/feature" entries joined by ';' */
};

/* One address the local machine may host on. */
struct RecompLauncherCNetplayAddress {
  char address[64];
  char label[64];            /* the adapter's name, or empty */
};

/* One line of a chat log. */
struct RecompLauncherCNetplayChatMessage {
  char sender[64];           /* empty: "?" */
  char message_id[40];       /* what a report refers to */
  char sender_key[40];       /* the sender's moderation key */
  char text[256];
  int32_t own;
  int32_t system;            /* a server notice */
  uint32_t sequence;         /* changes whenever the log changes */
};

/* One player online for this game. */
struct RecompLauncherCNetplayOnlinePlayer {
  char name[64];             /* empty: "Player" */
  char account_key[40];
  char country[4];
  char lobby[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_self;
};

/* One row of the current lobby's mod plan. */
struct RecompLauncherCNetplayModPlanEntry {
  char package_id[48];
  char version[80];
  char name[64];
  int32_t installed;
  char status[96];
  int32_t built_in;
  int32_t reserved;          /* not read by the launcher */
  char host_commands[192];   /* lines separated by '\n' */
  char feature_ids[192];     /* separated by ',' */
};

/* One automatch queue. */
struct RecompLauncherCNetplayAutomatchQueue {
  char id[48];
  char label[64];            /* empty: the id */
  char description[128];
  char release[52];
};

/* The match automatch offers. */
struct RecompLauncherCNetplayAutomatchMatch {
  char opponent[64];         /* empty: "Opponent" */
  char handle[64];
  char country[4];
  char queue[64];
  int32_t latency_ms;        /* negative: not measured */
  int32_t seconds_left;      /* until the offer declines itself */
};

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(RecompLauncherCNetplayLobby) == 240);
static_assert(sizeof(RecompLauncherCNetplayMember) == 424);
static_assert(sizeof(RecompLauncherCNetplayAddress) == 128);
static_assert(sizeof(RecompLauncherCNetplayChatMessage) == 412);
static_assert(sizeof(RecompLauncherCNetplayOnlinePlayer) == 184);
static_assert(sizeof(RecompLauncherCNetplayModPlanEntry) == 684);
static_assert(sizeof(RecompLauncherCNetplayAutomatchQueue) == 292);
static_assert(sizeof(RecompLauncherCNetplayAutomatchMatch) == 204);
#endif

#endif /* LAUNCHER_NETPLAY_RECORDS_H */
