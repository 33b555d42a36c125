// The dispatcher over the Wi-Fi chip's reply codes and its six handlers. Every handler gets the
// whole datagram, code byte first; BUF must hold LEN bytes followed by a NUL byte (the receive
// buffer keeps one spare byte for it), so no reply is read past its end.
#pragma once

namespace qv {

void link_cust_rec_cb(const char *buf, int len);

int host_cmd_get_event_handle(const char *buf, int len);
int host_cmd_get_time_handle(const char *buf, int len);
int host_cmd_get_netstat_handle(const char *buf, int len);
int host_cmd_get_sysstat_handle(const char *buf);
int host_cmd_get_netcfg_handle(const char *buf);
int host_cmd_get_version_handle(const char *buf);

} // namespace qv
