/* The players this player chose to ignore (their chat is hidden) or block
 * (hidden everywhere, and the matchmaker is asked not to pair them), kept in
 * "moderation.ini" by the lobby server's opaque account id with the last
 * known name as a label only. One list per process, loaded once per launcher
 * run and saved on every change. UI thread only. */
#ifndef RECOMP_MODERATION_H
#define RECOMP_MODERATION_H
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum RecompModerationLevel {
  kRecompModerationNone = 0,
  kRecompModerationIgnored = 1,
  kRecompModerationBlocked = 2,
} RecompModerationLevel;

typedef struct RecompModerationEntry {
  char id[40];
  char label[64];
  RecompModerationLevel level;
} RecompModerationEntry;

enum { kRecompModerationMaxEntries = 512 };

/* Empties the list and reads "<folder>/moderation.ini" (folder null or
 * empty: "."); a missing file leaves the list empty. */
void recomp_moderation_load(const char* folder);
/* Rewrites the file, keeping its lines the list does not hold (comments,
 * other sections, entries it could not store); 0 done, -1 when never loaded,
 * when a file there could not be read at the load (it is never replaced) or
 * when it is not written (the list stays in memory). */
int recomp_moderation_save(void);
/* The account's level; 0 for null, empty or unlisted ids. */
int recomp_moderation_level(const char* id);
/* Chat hidden: ignored or blocked. */
bool recomp_moderation_is_ignored(const char* id);
bool recomp_moderation_is_blocked(const char* id);
/* Adds, updates (an empty label keeps the old one) or, with level 0,
 * removes the account, then saves. Ids with control bytes, '=', outer blanks
 * or a first character the file would read as a section or comment are
 * refused. */
void recomp_moderation_set(const char* id, const char* label, int level);
int recomp_moderation_count(void);
/* Copies entry `index` (null buffers or zero sizes skipped); 0 for an index
 * outside the list, else 1. */
int recomp_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* level);
/* The blocked ids joined by ';' in list order, written as far as whole ids
 * fit; returns the full length (call with a null buffer to size one). */
size_t recomp_moderation_blocked_list(char* buffer, size_t size);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* RECOMP_MODERATION_H */
