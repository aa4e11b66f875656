// Service cron.  Every start writes the system's job files into /tmp/cron.d
// (in the system-wide format, with a user field), copies the user's job
// directories there, and starts the scheduler.  Values from the store
// become scheduler fields only when they are fields (a bad line would make
// the scheduler refuse its whole file); the hotspot job, a shell line, takes
// only plain identifiers.
#include "system/cron.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>

#include "framework/daemon_control.h"
#include "framework/platform/files/safefile.h"
#include "framework/platform/files/trusted.h"
#include "framework/platform/shutils.h"
#include "framework/platform/store/nvram.h"

#ifndef HOTSPOT_CHECKALIVE_HOST
#define HOTSPOT_CHECKALIVE_HOST "checkalive.hotspot.invalid"
#endif

namespace {

const char kTag[] = "cron";
const char kJobDir[] = "/tmp/cron.d";
const char kScheduleJob[] = "access_restrictions";

bool cron_item(std::string_view item, int low, int high) {
  size_t slash = item.find('/');
  if (slash != std::string_view::npos) {
    int step;
    if (!cron_number(item.substr(slash + 1), 1, high - low + 1, &step)) return false;
    item = item.substr(0, slash);
  }
  if (item == "*") return true;
  size_t dash = item.find('-');
  int a, b;
  if (dash == std::string_view::npos)
    return slash == std::string_view::npos && cron_number(item, low, high, &a);
  return cron_number(item.substr(0, dash), low, high, &a) &&
         cron_number(item.substr(dash + 1), low, high, &b) && a <= b;
}

// The value of key as a scheduler field, or why it is none.
bool field(const ConfigView &cfg, const char *key, int low, int high, const char *job,
           std::vector<std::string> *skipped) {
  if (cron_field_valid(cfg.get(key), low, high)) return true;
  skipped->push_back(std::string(job) + " left out: " + key + " \"" + cfg.get(key) +
                     "\" is no scheduler field " + std::to_string(low) + "-" +
                     std::to_string(high));
  return false;
}

bool plain_id(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
      return false;
  return true;
}

CronJob reconnect_job(const ConfigView &cfg, std::vector<std::string> *skipped) {
  CronJob job{"pppoe_reconnect"};
  if (!cfg.on("reconnect_enable")) return job;
  job.wanted = field(cfg, "reconnect_minutes", 0, 59, job.file.c_str(), skipped) &&
               field(cfg, "reconnect_hours", 0, 23, job.file.c_str(), skipped);
  job.text = std::string(cfg.get("reconnect_minutes")) + " " + cfg.get("reconnect_hours") +
             " * * * root /sbin/service wan_redial start\n";
  return job;
}

CronJob reboot_job(const ConfigView &cfg, std::vector<std::string> *skipped) {
  CronJob job{"check_schedules"};
  if (!cfg.on("schedule_enable") || !cfg.match("schedule_hour_time", "2")) return job;
  const char *f = job.file.c_str();
  job.wanted = field(cfg, "schedule_minutes", 0, 59, f, skipped) &&
               field(cfg, "schedule_hours", 0, 23, f, skipped) &&
               field(cfg, "schedule_weekdays", 0, 7, f, skipped);
  job.text = std::string(cfg.get("schedule_minutes")) + " " + cfg.get("schedule_hours") + " * * " +
             cfg.get("schedule_weekdays") +
             " root /sbin/service run_rc_shutdown start; /sbin/reboot\n";
  return job;
}

CronJob peer_backup_job(const ConfigView &cfg, const CronFacts &facts) {
  CronJob job{"ppp_peer_backup", facts.jffs};
  if (cfg.on("pppoeserver_enabled"))
    job.text += "1 0,12 * * * root /bin/cp /tmp/pppoe_peer.db /jffs/etc/freeradius/\n";
  if (cfg.on("pptpd_enable"))
    job.text += "1 0,12 * * * root /bin/cp /tmp/pptp_peer.db /jffs/etc/freeradius/\n";
  return job;
}

// Hourly, the hotspot operator learns that this router is alive.  A shell
// line for the scheduler: "%" would end the command there, so it is
// escaped; the identifiers are plain words.
CronJob checkalive_job(const ConfigView &cfg, const CronFacts &facts,
                       std::vector<std::string> *skipped) {
  CronJob job{"hotss_checkalive"};
  if (!cfg.on("hotss_enable")) return job;
  std::string op = cfg.get("hotss_operatorid"), loc = cfg.get("hotss_locationid");
  if (!plain_id(op) || !plain_id(loc)) {
    skipped->push_back(job.file +
                       " left out: hotss_operatorid and hotss_locationid must be "
                       "letters, digits, '.', '_' or '-'");
    return job;
  }
  job.wanted = true;
  job.text = std::to_string((facts.minute + 3) % 60) +
             " * * * * root /usr/bin/wget http://" HOTSPOT_CHECKALIVE_HOST
             "/up.php?mac=`nvram get wl0_hwaddr|sed s/:/-/g`\\&nasid=" +
             op + "_" + loc +
             "\\&os_date=`nvram get os_date|sed s/\\ /-/g`\\&install=2\\&uptime=`uptime|sed "
             "s/\\ /\\%20/g|sed s/:/\\%3A/g|sed s/,/\\%2C/g` -O /tmp/lastup.html\n";
  return job;
}

bool trusted_dir(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         !(st.st_mode & 022);
}

// The user's job directories, copied file by file (no links, no
// subdirectories, nothing another user could have written).
void copy_user_jobs(const std::string &dir) {
  if (!trusted_dir(dir)) return;
  std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
  if (!d) return;
  while (struct dirent *e = readdir(d.get())) {
    if (e->d_name[0] == '.') continue;
    std::string src = dir + "/" + e->d_name, text;
    struct stat st {};
    if (lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (read_trusted(src.c_str(), &text))
      write_file_atomic((std::string(kJobDir) + "/" + e->d_name).c_str(), text, 0644);
  }
}

// Writes or removes the job file; true when that changed it.
bool apply_job(const CronJob &job) {
  std::string path = std::string(kJobDir) + "/" + job.file;
  if (!job.wanted) return unlink(path.c_str()) == 0;
  return write_file_if_changed(path.c_str(), job.text, 0644) == 0;
}

// The scheduler sees a changed job file by the directory's modification
// time, in whole seconds: a change within the second it last read the
// directory would go unseen until the next one.  A time a second ahead
// differs from any it read.
void job_dir_changed() {
  struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 1, 0}};
  utimensat(AT_FDCWD, kJobDir, times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

bool cron_number(std::string_view s, int low, int high, int *out) {
  if (s.empty() || s.size() > 2) return false;
  int n = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return n >= low && n <= high;
}

bool cron_field_valid(std::string_view f, int low, int high) {
  if (f.empty() || f.size() > 64) return false;
  for (std::string_view item : split_fields(f, ','))
    if (!cron_item(item, low, high)) return false;
  return true;
}

std::vector<CronJob> render_cron_jobs(const ConfigView &cfg, const CronFacts &facts,
                                      std::vector<std::string> *skipped) {
  std::vector<CronJob> jobs;
  jobs.push_back({"check_ps", true, "*/2 * * * * root /sbin/check_ps\n"});
  jobs.push_back(reconnect_job(cfg, skipped));
  jobs.push_back(reboot_job(cfg, skipped));
  jobs.push_back(peer_backup_job(cfg, facts));
  jobs.push_back({"cron_jobs", !cfg.empty("cron_jobs"), std::string(cfg.get("cron_jobs")) + "\n"});
  jobs.push_back(checkalive_job(cfg, facts, skipped));
  return jobs;
}

CronJob schedule_job(const std::string &crontab) {
  return {kScheduleJob, !crontab.empty(),
          crontab + "* * * * * root /sbin/service filtersync main\n"};
}

void cron_set_schedules(const std::string &crontab) {
  struct stat st {};
  if (lstat(kJobDir, &st) != 0 || ensure_trusted_dir(kJobDir, 0700) != 0) return;
  if (apply_job(schedule_job(crontab))) job_dir_changed();
}

void stop_cron() { stop_process("cron", "daemon"); }

void start_cron() {
  if (nvram_matchi("cron_enable", 0)) return;
  orvane_system(
      "grep -q crontabs /etc/passwd || echo \"crontabs:*:0:0:Contab User,,,:/var:/bin/false\" >> "
      "/etc/passwd");
  stop_cron();
  update_timezone();
  if (!f_exists("/var/spool")) {
    mkdir_p("/var/spool", 0700);
    mkdir_p("/var/spool/cron", 0700);
  }
  if (ensure_trusted_dir(kJobDir, 0700) != 0) {
    orvane_loginfo(kTag, "cannot make %s: the scheduler is not started", kJobDir);
    return;
  }
  struct tm tm = local_time(time(nullptr));
  std::vector<std::string> skipped;
  for (const CronJob &job : render_cron_jobs(store_view(), {jffs_mounted(), tm.tm_min}, &skipped))
    apply_job(job);
  for (const std::string &why : skipped) orvane_loginfo(kTag, "%s", why.c_str());
  std::string crontab;
  read_trusted("/tmp/crontab", &crontab);
  apply_job(schedule_job(crontab));
  for (const char *dir : {"/tmp/mycron.d", "/jffs/mycron.d", "/mmc/mycron.d"}) copy_user_jobs(dir);
  log_eval_va("cron");
}
