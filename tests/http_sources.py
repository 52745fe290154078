#!/usr/bin/env python3
"""Runs Kestrun against source folders on web servers on 127.0.0.1: nginx serving a published
release (over HTTP, and over HTTPS with a certificate authority made here), and a small server of
our own for what nginx will not do (a body cut short, a stall, a 500, a 407, a web page, a 200
to a range request, other bytes than published), and a forward proxy of our own (one that asks
for a sign-in too). All are started and stopped here. Prints one line per case and
"http sources: N passed, M failed"; the exit code is 1 when a case failed.
"""
import argparse
import base64
import hashlib
import http.client
import http.server
import os
import re
import shutil
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

NGINX = "/usr/sbin/nginx"
BIG = 3 * 1024 * 1024  # a file over 1 MB, large enough to be cut in the middle
PROXY_VARIABLES = ("http_proxy", "https_proxy", "no_proxy", "all_proxy")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FaultHandler(http.server.BaseHTTPRequestHandler):
    """Serves the release folder under /<fault>/; the fault hits the files, never the manifest."""

    protocol_version = "HTTP/1.1"
    root = ""
    seen = {}
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def send_body(self, status, data, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def trickle(self, data):
        """The whole file, 3 bytes a second: never a stall, never done in time."""
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        try:
            for at in range(0, len(data), 3):
                self.wfile.write(data[at:at + 3])
                self.wfile.flush()
                time.sleep(1)
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        parts = self.path.split("/")
        fault, name = parts[1], parts[-1].replace("%20", " ")
        path = os.path.join(self.root, name)
        if fault == "nomanifest" and name == "kestrun.manifest":
            return self.send_body(404, b"not found")
        if not os.path.isfile(path):
            return self.send_body(404, b"not found")
        data = open(path, "rb").read()
        if fault == "slowmanifest" and name == "kestrun.manifest":
            return self.trickle(data)
        if name == "kestrun.manifest" or name.endswith(".ini") or name.startswith("kestrun"):
            return self.send_body(200, data)
        with self.lock:
            count = self.seen.get(self.path, 0)
            self.seen[self.path] = count + 1
        ranged = self.headers.get("Range")
        if fault == "e500":
            return self.send_body(500, b"<html>broken</html>", [("Content-Type", "text/html")])
        if fault == "e407":
            return self.send_body(407, b"sign in", [("Proxy-Authenticate", "Basic realm=x")])
        if fault == "html":
            return self.send_body(200, b"<html><body>Sign in to the network</body></html>",
                                  [("Content-Type", "text/html; charset=utf-8")])
        if fault == "slow" and len(data) < 1024 * 1024:
            return self.trickle(data)
        if fault == "altered" and len(data) > 1024 * 1024:
            # One byte in the middle of a large file differs from the published one; the length
            # is right.
            middle = len(data) // 2
            data = data[:middle] + bytes([data[middle] ^ 1]) + data[middle + 1:]
        if fault in ("cut", "stall", "norange") and count == 0:
            # The headers promise the whole file; half of it comes, then the connection ends
            # (or, for a stall, nothing more comes for a long time).
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            if fault == "stall":
                time.sleep(8)
            self.close_connection = True
            return
        if ranged and fault != "norange":
            start = int(ranged.split("=")[1].split("-")[0])
            return self.send_body(206, data[start:], [
                ("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data))),
                ("Content-Type", "application/octet-stream")])
        return self.send_body(200, data, [("Content-Type", "application/octet-stream")])


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    """A forward proxy: an absolute-URI GET is passed on with its headers (a range included) and
    its answer streamed back; CONNECT opens a tunnel. Counts what it passed on, by method."""

    protocol_version = "HTTP/1.1"
    forwarded = {}
    credentials = None  # base64 of "user:password" when the proxy asks for a sign-in
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def count(self, method):
        with self.lock:
            self.forwarded[method] = self.forwarded.get(method, 0) + 1

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        if target.scheme != "http" or not target.hostname:
            self.send_response(400)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not self.signed_in():
            return
        self.count("GET")
        if self.headers.get("Range"):
            self.count("Range")
        upstream = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=30)
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("proxy-connection", "proxy-authorization", "connection", "keep-alive")}
        try:
            upstream.request("GET", target.path or "/", headers=headers)
            answer = upstream.getresponse()
        except OSError:
            self.send_response(502)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in ("connection", "keep-alive", "transfer-encoding"):
                self.send_header(name, value)
        # One request a connection: a body cut short upstream then ends here as it ended there.
        self.send_header("Connection", "close")
        self.end_headers()
        while True:
            try:
                data = answer.read1(1 << 16)
            except (OSError, http.client.HTTPException):
                data = b""
            if not data:
                break
            self.wfile.write(data)
        upstream.close()

    def signed_in(self):
        """True when the proxy needs no sign-in or got the right one; else answers 407."""
        if self.credentials is None or self.headers.get("Proxy-Authorization") == "Basic " + self.credentials:
            return True
        self.count("407")
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="test proxy"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False

    def do_CONNECT(self):
        if not self.signed_in():
            return
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((host, int(port)), 10)
        except OSError:
            self.send_response(502)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.count("CONNECT")
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        client = self.connection

        def pipe(source, sink):
            try:
                while True:
                    data = source.recv(1 << 16)
                    if not data:
                        break
                    sink.sendall(data)
            except OSError:
                pass
            for end in (sink, source):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        back = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
        back.start()
        pipe(client, upstream)
        back.join(30)
        upstream.close()


class SignInProxyHandler(ProxyHandler):
    """The proxy, asking for a sign-in (Basic, kestrun:secret) first."""

    forwarded = {}
    credentials = base64.b64encode(b"kestrun:secret").decode()


class Servers:
    """nginx on a free port for HTTP (and one for HTTPS) and the fault server."""

    def __init__(self, tmp, www, tls):
        self.tmp = tmp
        self.port = free_port()
        self.tls_port = free_port() if tls else None
        self.access_log = os.path.join(tmp, "access.log")
        ssl = ""
        if tls:
            ssl = ("listen 127.0.0.1:%d ssl; ssl_certificate %s; ssl_certificate_key %s;"
                   % (self.tls_port, tls[0], tls[1]))
        user = "user root;" if os.geteuid() == 0 else ""
        conf = os.path.join(tmp, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""%s
daemon off; worker_processes 1; pid %s/nginx.pid; error_log %s/error.log;
events { worker_connections 64; }
http {
  log_format connection '$connection $request';
  access_log %s;
  access_log %s/connections.log connection;
  client_body_temp_path %s/body; proxy_temp_path %s/proxy; fastcgi_temp_path %s/fastcgi;
  uwsgi_temp_path %s/uwsgi; scgi_temp_path %s/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:%d; %s root %s; }
}
""" % (user, tmp, tmp, self.access_log, tmp, tmp, tmp, tmp, tmp, tmp, self.port, ssl, www))
        self.nginx = subprocess.Popen([NGINX, "-c", conf, "-p", tmp], stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        FaultHandler.root = os.path.join(www, "rel")
        self.fault = socketserver.ThreadingTCPServer(("127.0.0.1", 0), FaultHandler)
        self.fault.daemon_threads = True
        self.fault_port = self.fault.server_address[1]
        threading.Thread(target=self.fault.serve_forever, daemon=True).start()
        # The proxies listen on another loopback address than the servers: Wine's WinHTTP asks a
        # proxy on the server's host name (whatever the port) as if it were the server.
        self.proxies = []
        for handler in (ProxyHandler, SignInProxyHandler):
            proxy = socketserver.ThreadingTCPServer(("127.0.0.2", 0), handler)
            proxy.daemon_threads = True
            threading.Thread(target=proxy.serve_forever, daemon=True).start()
            self.proxies.append(proxy)
        self.proxy = "127.0.0.2:%d" % self.proxies[0].server_address[1]
        self.sign_in_proxy = "127.0.0.2:%d" % self.proxies[1].server_address[1]

    def requests(self):
        with open(self.access_log) as f:
            return f.read().splitlines()

    def connections(self):
        """The connection of each request nginx answered, in order."""
        with open(os.path.join(self.tmp, "connections.log")) as f:
            return [line.split(" ", 1)[0] for line in f.read().splitlines()]

    def stop(self):
        self.nginx.terminate()
        self.nginx.wait(10)
        for server in [self.fault, *self.proxies]:
            server.shutdown()
            server.server_close()


def make_ca(tmp):
    """A certificate authority and a certificate for 127.0.0.1 it signed; None without openssl."""
    openssl = shutil.which("openssl")
    if openssl is None:
        return None
    ca_key, ca, key, csr, crt, ext = (os.path.join(tmp, n) for n in
                                      ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem", "ext.cnf"))
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    run = lambda *a: subprocess.run([openssl, *a], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=Kestrun test authority")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", crt,
        "-days", "2", "-extfile", ext)
    return crt, key, ca


class Fixture:
    """A published release in www/rel and an installed application that takes it from a URL."""

    def __init__(self, args, tmp):
        self.args = args
        self.tmp = tmp
        self.exe = "kestrun.exe" if args.platform == "wine" else "kestrun"
        self.www = os.path.join(tmp, "www")
        self.source = os.path.join(self.www, "rel")
        os.makedirs(self.source)
        program = os.path.join(args.build, self.exe)
        shutil.copy2(program, os.path.join(self.source, self.exe))
        with open(os.path.join(self.source, "a.dll"), "wb") as f:
            f.write(b"library a, version 2\n")
        with open(os.path.join(self.source, "big.bin"), "wb") as f:
            f.write(hashlib.sha256(b"seed").digest() * (BIG // 32))
        # A program new to the workstation: on Linux it must arrive startable.
        with open(os.path.join(self.source, "tool.sh"), "wb") as f:
            f.write(b"#!/bin/sh\necho tool\n")
        self.script("%KESTRUN_TEST_URL%")
        publisher = os.path.join(tmp, "pub")
        os.makedirs(publisher)
        shutil.copy2(program, os.path.join(publisher, self.exe))
        with open(os.path.join(publisher, "update.ini"), "w") as f:
            f.write("[Options]\r\nSourcePath=%s\r\n" % self.native(self.source))
        # The release's script is checked against the folder it is published from.
        self.url = self.native(self.source)
        out = self.run_in(publisher, ["update.ini", "/publish"])
        if out.returncode != 0:
            raise RuntimeError("publishing failed: " + out.stdout)

    def native(self, path):
        return "Z:" + path.replace("/", "\\") if self.args.platform == "wine" else path

    def script(self, url, extra=""):
        # The proxy of the release's script is the case's, as its source folder is.
        text = ("[Options]\r\nSourcePath=%s\r\nProxy=%%KESTRUN_TEST_PROXY%%\r\n%s\r\n[Update]\r\nFile1=a.dll\r\nFile2=big.bin\r\nFile3=tool.sh\r\n" % (url, extra))
        with open(os.path.join(self.source, "update.ini"), "w", newline="") as f:
            f.write(text)
        return text

    def app(self, url, extra=""):
        """A fresh installed application whose script is the release's (which takes its URL from
        the environment), or with `extra` options, another one."""
        app = tempfile.mkdtemp(dir=self.tmp, prefix="app")
        shutil.copy2(os.path.join(self.source, self.exe), os.path.join(app, self.exe))
        script = os.path.join(app, "update.ini")
        shutil.copy2(os.path.join(self.source, "update.ini"), script)
        if extra:
            text = open(script, newline="").read().replace("[Update]", extra + "\r\n[Update]")
            with open(script, "w", newline="") as f:
                f.write(text)
            os.utime(script, (0, 0))
        self.url = url
        return app

    def run_in(self, folder, argv, env=None, timeout=300):
        command = [os.path.join(folder, self.exe), *argv]
        if self.args.platform == "wine":
            command = [self.args.wine, *command]
        # The proxy is the case's to choose, never the environment's the tests run in.
        full = {k: v for k, v in os.environ.items() if k.lower() not in PROXY_VARIABLES}
        full.update(KESTRUN_HTTP_STALL_SECONDS="2", KESTRUN_TEST_URL=getattr(self, "url", ""), KESTRUN_TEST_PROXY="")
        full.update(env or {})
        return subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, errors="replace", env=full, timeout=timeout)


def same(path_a, path_b):
    return open(path_a, "rb").read() == open(path_b, "rb").read()


def cases(fx, servers, ca):
    http = "http://127.0.0.1:%d/rel" % servers.port
    fault = lambda kind: "http://127.0.0.1:%d/%s/rel" % (servers.fault_port, kind)

    def installed(app):
        return all(os.path.exists(os.path.join(app, n)) and same(os.path.join(app, n), os.path.join(fx.source, n))
                   for n in ("a.dll", "big.bin"))

    def no_temporaries(app):
        return not [n for n in os.listdir(app) if "kestrun-" in n]

    def case_install_then_noop():
        app = fx.app(http)
        out = fx.run_in(app, ["update.ini", "/nowait"])
        if out.returncode != 0 or not installed(app):
            return "first run: exit %d\n%s" % (out.returncode, out.stdout)
        if "Release 1" not in out.stdout or "=> Source folder %s/" % http not in out.stdout:
            return "no release or source line:\n" + out.stdout
        # A redirected output gets no progress of the 3 MB download, only its final line.
        if "%" in out.stdout:
            return "progress on a redirected output:\n" + out.stdout
        if fx.args.platform == "host" and not os.access(os.path.join(app, "tool.sh"), os.X_OK):
            return "the downloaded program tool.sh cannot be started"
        before = len(servers.requests())
        again = fx.run_in(app, ["update.ini", "/nowait"])
        asked = servers.requests()[before:]
        if again.returncode != 0:
            return "second run: exit %d\n%s" % (again.returncode, again.stdout)
        # The no-op run is one conditional request for the manifest, answered 304.
        if len(asked) != 1 or "kestrun.manifest" not in asked[0] or '" 304 ' not in asked[0]:
            return "the no-op run asked: %r" % asked
        return None

    def case_keep_alive():
        # The run's requests to one server (the script, the manifest, each file) go over one
        # connection, not a connection each.
        app = fx.app(http)
        before = len(servers.connections())
        out = fx.run_in(app, ["update.ini", "/nowait"])
        used = servers.connections()[before:]
        if out.returncode != 0 or not installed(app):
            return "exit %d\n%s" % (out.returncode, out.stdout)
        if len(used) < 3 or len(set(used)) != 1:
            return "%d requests over %d connections" % (len(used), len(set(used)))
        return None

    def case_plan_changes_nothing():
        app = fx.app(http)
        out = fx.run_in(app, ["update.ini", "/plan"])
        if out.returncode != 3 or "[ PLAN ]" not in out.stdout:
            return "plan: exit %d\n%s" % (out.returncode, out.stdout)
        if os.path.exists(os.path.join(app, "a.dll")):
            return "the plan installed a.dll"
        return None

    def case_check():
        app = fx.app(http)
        out = fx.run_in(app, ["update.ini", "/check"])
        if out.returncode != 0 or "cannot be reached" in out.stdout:
            return "check: exit %d\n%s" % (out.returncode, out.stdout)
        return None

    def case_verify():
        app = fx.app(http)
        out = fx.run_in(app, ["update.ini", "/verify"])
        if out.returncode != 0 or "=> All " not in out.stdout:
            return "verify: exit %d\n%s" % (out.returncode, out.stdout)
        # A file the server serves with other bytes is named; the whole release is read first.
        app = fx.app(fault("altered"))
        out = fx.run_in(app, ["update.ini", "/verify"])
        if out.returncode != 2 or "    -> big.bin: its content differs." not in out.stdout.splitlines():
            return "verify altered: exit %d\n%s" % (out.returncode, out.stdout)
        return None

    def resumes(kind):
        def case():
            app = fx.app(fault(kind))
            out = fx.run_in(app, ["update.ini", "/nowait", "/log:run.log"])
            if out.returncode != 0 or not installed(app) or not no_temporaries(app):
                return "exit %d, installed %s\n%s" % (out.returncode, installed(app), out.stdout)
            return None
        return case

    def fails(kind, words):
        def case():
            app = fx.app(fault(kind))
            out = fx.run_in(app, ["update.ini", "/nowait"])
            if out.returncode != 2 or "FAILED" not in out.stdout or not all(w in out.stdout for w in words):
                return "exit %d, wanted %r\n%s" % (out.returncode, words, out.stdout)
            if os.path.exists(os.path.join(app, "a.dll")) or not no_temporaries(app):
                return "a broken download left a file behind: %r" % os.listdir(app)
            return None
        return case

    def case_altered():
        app = fx.app(fault("altered"))
        out = fx.run_in(app, ["update.ini", "/nowait"])
        if out.returncode != 2 or "big.bin on the share does not match the published release" not in out.stdout:
            return "exit %d\n%s" % (out.returncode, out.stdout)
        if os.path.exists(os.path.join(app, "big.bin")) or not no_temporaries(app):
            return "the altered file was left behind: %r" % os.listdir(app)
        return None

    def case_no_manifest():
        app = fx.app(fault("nomanifest"))
        out = fx.run_in(app, ["update.ini", "/nowait"])
        if out.returncode != 2 or "is incomplete" not in out.stdout or "kestrun.manifest" not in out.stdout:
            return "exit %d\n%s" % (out.returncode, out.stdout)
        return None

    def case_slow_manifest_offline():
        # A manifest that trickles in holds the run no longer than the deadline of a small file;
        # the run fails as for any manifest that cannot be fetched, and starts the installed
        # version.
        app = fx.app(fault("slowmanifest"), "StartOffline=1\r\n")
        url = fault("slowmanifest") + "/kestrun.manifest"
        out = fx.run_in(app, ["update.ini", "/nowait"], {"KESTRUN_HTTP_DEADLINE_SECONDS": "3"}, timeout=60)
        if (out.returncode != 2 or "cannot be read" not in out.stdout or url not in out.stdout
                or "seconds allowed" not in out.stdout or "Starting the installed version." not in out.stdout):
            return "exit %d\n%s" % (out.returncode, out.stdout)
        return None

    def case_slow_download():
        # Bytes that keep coming, too slowly: each download ends at its deadline, resumptions
        # included, and names its URL.
        app = fx.app(fault("slow"))
        out = fx.run_in(app, ["update.ini", "/nowait"], {"KESTRUN_HTTP_DEADLINE_SECONDS": "3"}, timeout=90)
        url = fault("slow") + "/a.dll"
        if out.returncode != 2 or "FAILED" not in out.stdout or url not in out.stdout or "seconds allowed" not in out.stdout:
            return "exit %d\n%s" % (out.returncode, out.stdout)
        if os.path.exists(os.path.join(app, "a.dll")) or not no_temporaries(app):
            return "a download past its deadline left a file behind: %r" % os.listdir(app)
        return None

    def case_unreachable_offline():
        app = fx.app("http://127.0.0.1:%d/rel" % free_port(), "StartOffline=1\r\n")
        out = fx.run_in(app, ["update.ini", "/nowait"])
        # As for a share out of reach: the installed version starts, and the run is no success.
        if out.returncode != 2 or "cannot be reached. Starting the installed version." not in out.stdout:
            return "exit %d\n%s" % (out.returncode, out.stdout)
        return None

    def case_unreachable():
        url = "http://127.0.0.1:%d/rel" % free_port()
        app = fx.app(url)
        out = fx.run_in(app, ["update.ini", "/nowait"])
        lines = out.stdout.replace("\r", "").split("\n")
        # The server is at fault, on a line of its own: no file's line fails for it.
        if (out.returncode != 2 or "=> Source folder %s/ cannot be reached." % url not in lines
                or any("-> " in line for line in lines)):
            return "exit %d\n%s" % (out.returncode, out.stdout)
        return None

    def case_https_trusted():
        app = fx.app("https://127.0.0.1:%d/rel" % servers.tls_port)
        out = fx.run_in(app, ["update.ini", "/nowait"], {"CURL_CA_BUNDLE": ca})
        if out.returncode != 0 or not installed(app):
            return "exit %d\n%s" % (out.returncode, out.stdout)
        return None

    def case_https_untrusted():
        app = fx.app("https://127.0.0.1:%d/rel" % servers.tls_port)
        out = fx.run_in(app, ["update.ini", "/nowait"], {"CURL_CA_BUNDLE": ""})
        host = "127.0.0.1:%d" % servers.tls_port
        if out.returncode != 2 or "certificate of " + host not in out.stdout:
            return "exit %d\n%s" % (out.returncode, out.stdout)
        return None

    def via_proxy(url, env, wanted, words=()):
        """A run with the proxy settings `env` (KESTRUN_TEST_PROXY is the script's Proxy=);
        `wanted` maps what the proxies must have passed on (or refused: "407") to how many times
        at least, 0 meaning never; with `words`, the run must fail with them in its output."""
        def case():
            for handler in (ProxyHandler, SignInProxyHandler):
                handler.forwarded.clear()
            app = fx.app(url)
            out = fx.run_in(app, ["update.ini", "/nowait"], env)
            seen = dict(ProxyHandler.forwarded)
            seen.update({"signed-in " + k: v for k, v in SignInProxyHandler.forwarded.items()})
            if words:
                if out.returncode != 2 or not all(w in out.stdout for w in words):
                    return "exit %d, wanted %r\n%s" % (out.returncode, words, out.stdout)
            elif out.returncode != 0 or not installed(app):
                return "exit %d, installed %s, proxies saw %r\n%s" % (out.returncode, installed(app), seen, out.stdout)
            for what, least in wanted.items():
                if (least == 0 and seen.get(what, 0) != 0) or seen.get(what, 0) < least:
                    return "proxies saw %r, wanted %r\n%s" % (seen, wanted, out.stdout)
            return None
        return case

    def case_signed():
        # Runs last: it publishes the release again, signed, as the next number.
        publisher = os.path.join(fx.tmp, "pub")
        key = os.path.join(publisher, "publisher")
        fx.url = http  # the release's script is checked against the server it names
        made = fx.run_in(publisher, ["/keygen:" + fx.native(key)])
        if made.returncode != 0:
            return "keygen %d\n%s" % (made.returncode, made.stdout)
        # The release's script trusts the key too, so that it keeps trusting it once installed.
        trust = "PublisherKey=" + open(key + ".pub").read().strip() + "\r\n"
        fx.script("%KESTRUN_TEST_URL%", trust)
        signed = fx.run_in(publisher, ["update.ini", "/publish", "/sign:" + fx.native(key + ".key")])
        if signed.returncode != 0:
            return "publish %d\n%s" % (signed.returncode, signed.stdout)
        app = fx.app(http)
        out = fx.run_in(app, ["update.ini", "/nowait"])
        if out.returncode != 0 or not installed(app):
            return "signed release: exit %d\n%s" % (out.returncode, out.stdout)
        # The no-op run is one request answered 304: the signature is kept with the manifest.
        before = len(servers.requests())
        again = fx.run_in(app, ["update.ini", "/nowait"])
        asked = servers.requests()[before:]
        if again.returncode != 0 or len(asked) != 1 or '" 304 ' not in asked[0]:
            return "signed no-op run: exit %d, asked %r\n%s" % (again.returncode, asked, again.stdout)
        # A new release brings its new signature.
        signed = fx.run_in(publisher, ["update.ini", "/publish", "/sign:" + fx.native(key + ".key")])
        # nginx's validators count whole seconds; a release published within the same second as
        # the last one would look unchanged to it.
        manifest = os.path.join(fx.source, "kestrun.manifest")
        os.utime(manifest, (time.time() + 5, time.time() + 5))
        before = len(servers.requests())
        again = fx.run_in(app, ["update.ini", "/nowait"])
        asked = servers.requests()[before:]
        if signed.returncode != 0 or again.returncode != 0 or "Release 3" not in again.stdout or \
                not [a for a in asked if "kestrun.manifest.sig" in a and '" 200 ' in a]:
            return "next signed release: exit %d, asked %r\n%s%s" % (again.returncode, asked, signed.stdout,
                                                                     again.stdout)
        # Without the signature beside the manifest the server's release is refused.
        signature = os.path.join(fx.source, "kestrun.manifest.sig")
        os.rename(signature, signature + ".away")
        try:
            app = fx.app(http)
            out = fx.run_in(app, ["update.ini", "/nowait"])
        finally:
            os.rename(signature + ".away", signature)
        if out.returncode != 2 or "not signed by the publisher" not in out.stdout:
            return "unsigned release: exit %d\n%s" % (out.returncode, out.stdout)
        if os.path.exists(os.path.join(app, "a.dll")):
            return "the unsigned release installed a.dll"
        return None

    def moved(origin, destination, env=None):
        """A release whose new script moves it from `origin` to `destination` (both naming the
        folder www/moved, as a share or by URL): the run takes the new script from the old place
        and the release from the new one, as a move between shares does."""
        def case():
            folder = os.path.join(fx.www, "moved")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            with open(os.path.join(folder, "a.dll"), "wb") as f:
                f.write(b"library a, moved\n")
            shutil.copy2(os.path.join(fx.source, fx.exe), os.path.join(folder, fx.exe))
            publisher = tempfile.mkdtemp(dir=fx.tmp, prefix="pub")
            shutil.copy2(os.path.join(fx.source, fx.exe), os.path.join(publisher, fx.exe))
            with open(os.path.join(publisher, "update.ini"), "w") as f:
                f.write("[Options]\r\nSourcePath=%s\r\n" % fx.native(folder))
            script = os.path.join(folder, "update.ini")
            # Published twice: the release's script is checked against the folder it names, which
            # has a manifest only after the first.
            for named in (fx.native(folder), destination):
                with open(script, "w", newline="") as f:
                    f.write("[Options]\r\nSourcePath=%s\r\n\r\n[Update]\r\nFile1=a.dll\r\n" % named)
                out = fx.run_in(publisher, ["update.ini", "/publish"], env)
                if out.returncode != 0:
                    return "publish: exit %d\n%s" % (out.returncode, out.stdout)
            app = tempfile.mkdtemp(dir=fx.tmp, prefix="app")
            shutil.copy2(os.path.join(fx.source, fx.exe), os.path.join(app, fx.exe))
            installed = os.path.join(app, "update.ini")
            with open(installed, "w", newline="") as f:
                f.write("[Options]\r\nSourcePath=%s\r\nStartOffline=1\r\n\r\n[Update]\r\nFile1=a.dll\r\n" % origin)
            os.utime(installed, (0, 0))
            out = fx.run_in(app, ["update.ini", "/nowait"], env)
            if out.returncode != 0 or not same(os.path.join(app, "a.dll"), os.path.join(folder, "a.dll")):
                return "exit %d\n%s" % (out.returncode, out.stdout)
            if destination not in open(installed).read():
                return "the new script was not installed:\n" + open(installed).read()
            # What the run keeps for the next is the new server's manifest.
            fetched = os.path.join(app, "kestrun.fetched")
            kept = open(fetched, errors="replace").readline() if os.path.exists(fetched) else ""
            wanted = "url %s/kestrun.manifest\n" % destination
            if "://" in destination and kept != wanted:
                return "kestrun.fetched begins %r, wanted %r" % (kept, wanted)
            return None
        return case

    def case_refused_manifest_not_kept():
        # A manifest with junk after it is refused, and nothing of it is kept for the next run.
        folder = os.path.join(fx.www, "junk")
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(fx.source, folder)
        with open(os.path.join(folder, "kestrun.manifest"), "ab") as f:
            f.write(b"junk " * (2 * 1024 * 1024))
        app = fx.app("http://127.0.0.1:%d/junk" % servers.port)
        out = fx.run_in(app, ["update.ini", "/nowait"])
        if out.returncode != 2 or "kestrun.manifest differs from the published release" not in out.stdout:
            return "exit %d\n%s" % (out.returncode, out.stdout)
        fetched = os.path.join(app, "kestrun.fetched")
        if os.path.exists(fetched):
            return "the refused manifest was kept: %d bytes" % os.path.getsize(fetched)
        return None

    table = [
        ("a release over HTTP is installed; the no-op run is one request answered 304", case_install_then_noop),
        ("a run's requests share one connection", case_keep_alive),
        ("/plan against a URL changes nothing", case_plan_changes_nothing),
        ("/check against a URL", case_check),
        ("/verify against a URL: every file matches, or the altered one is named", case_verify),
        ("a body cut short is resumed with a range request", resumes("cut")),
        ("a stalled transfer is resumed", resumes("stall")),
        ("a 200 to a range request starts over", resumes("norange")),
        ("a 500 fails the item and names the status", fails("e500", ["HTTP 500", "a.dll"])),
        ("a 407 fails the item and names the proxy", fails("e407", ["proxy", "407"])),
        ("a web page instead of the file is named as such", fails("html", ["web page"])),
        ("a large file of other bytes than published is refused", case_altered),
        ("a server without a manifest is an incomplete release", case_no_manifest),
        ("a server out of reach with StartOffline=1 starts the installed version", case_unreachable_offline),
        ("a server out of reach is named on a line of its own", case_unreachable),
        ("a refused manifest is not kept for the next run", case_refused_manifest_not_kept),
        ("a release moved to another host name of its server takes effect",
         moved(http.replace("/rel", "/moved"), http.replace("127.0.0.1", "localhost").replace("/rel", "/moved"))),
        ("a release moved from a share to a web server takes effect",
         moved(fx.native(os.path.join(fx.www, "moved")), http.replace("/rel", "/moved"))),
        ("a release moved from a web server to a share takes effect",
         moved(http.replace("/rel", "/moved"), fx.native(os.path.join(fx.www, "moved")))),
    ]
    if fx.args.platform == "host":
        # Not yet on the Windows build: under Wine a WinHTTP read returns only once its buffer
        # is full or the body ended, so a server that keeps sending is not broken off between
        # reads.
        table += [
            ("a manifest served 3 bytes a second ends at its deadline; StartOffline=1 starts the installed version",
             case_slow_manifest_offline),
            ("a file served 3 bytes a second fails its item at its deadline", case_slow_download),
        ]
    # A proxy that is not there: a run that still succeeds did not go through it.
    nowhere = "http://127.0.0.1:%d" % free_port()
    proxy, sign_in = servers.proxy, servers.sign_in_proxy
    table += [
        ("Proxy=host:port is used, and a broken transfer resumes through it with a range",
         via_proxy(fault("cut/proxied"), {"http_proxy": nowhere, "no_proxy": "127.0.0.1", "KESTRUN_TEST_PROXY": proxy},
                   {"GET": 5, "Range": 2})),
        ("Proxy=none goes direct",
         via_proxy(http, {"http_proxy": "http://" + proxy, "KESTRUN_TEST_PROXY": "none"}, {"GET": 0})),
        ("a proxy's 407 that was not answered is named",
         via_proxy(http, {"KESTRUN_TEST_PROXY": sign_in}, {"signed-in 407": 1, "signed-in GET": 0},
                   ["proxy", "407"])),
    ]
    if fx.args.platform == "host":
        # Linux takes the proxy from the environment, as the curl program does.
        table += [
            ("http_proxy carries the release", via_proxy(http, {"http_proxy": "http://" + proxy}, {"GET": 3})),
            ("no_proxy goes around http_proxy",
             via_proxy(http, {"http_proxy": "http://" + proxy, "no_proxy": "localhost,127.0.0.1"}, {"GET": 0})),
            ("a proxy that asks for a sign-in gets the credentials in http_proxy",
             via_proxy(http, {"http_proxy": "http://kestrun:secret@" + sign_in}, {"signed-in GET": 3})),
        ]
    if servers.tls_port is not None:
        table += [
            ("https_proxy tunnels HTTPS",
             via_proxy("https://127.0.0.1:%d/rel" % servers.tls_port,
                       {"https_proxy": "http://" + proxy, "CURL_CA_BUNDLE": ca}, {"CONNECT": 1})),
            ("HTTPS with a trusted test authority", case_https_trusted),
            ("HTTPS without trust names the host and the reason", case_https_untrusted),
            ("a release moved from HTTP to HTTPS takes effect",
             moved(http.replace("/rel", "/moved"), "https://127.0.0.1:%d/moved" % servers.tls_port,
                   {"CURL_CA_BUNDLE": ca})),
        ]
    table.append(("a signed release over HTTP installs, its no-op run is one request, a new release brings its "
                  "signature; without its signature it is refused", case_signed))
    return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--platform", default="host", choices=["host", "wine"])
    parser.add_argument("--wine", default="/usr/lib/wine/wine64")
    parser.add_argument("-k", "--keyword", default="")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if not os.access(NGINX, os.X_OK):
        print("http sources: nginx is missing (%s)" % NGINX)
        print("http sources: 0 passed, 1 failed")
        return 1
    tmp = tempfile.mkdtemp(prefix="kestrun-http.")
    os.chmod(tmp, 0o755)
    passed = failed = 0
    servers = None
    try:
        # The Windows build under Wine is tested over plain HTTP: Wine's store does not take the
        # test authority.
        tls = make_ca(tmp) if args.platform == "host" else None
        fx = Fixture(args, tmp)
        servers = Servers(tmp, fx.www, tls[:2] if tls else None)
        for name, case in cases(fx, servers, tls[2] if tls else None):
            if args.keyword and args.keyword not in name:
                continue
            try:
                problem = case()
            except Exception as error:  # a case that breaks is a failed case
                problem = "%s: %s" % (type(error).__name__, error)
            if problem is None:
                passed += 1
                print("ok      " + name)
            else:
                failed += 1
                print("FAILED  " + name + "\n" + "\n".join("        " + l for l in problem.splitlines()))
    finally:
        if servers is not None:
            servers.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("http sources: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
