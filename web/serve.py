#!/usr/bin/env python3
"""Serves the built page on this machine only.

    python3 web/serve.py SITE_DIR [PORT]

PORT 0 takes a free one. The first line printed is the page's address.
A file with FILE.br or FILE.gz beside it goes out as that, with its
Content-Encoding, to a browser that takes it.
"""
import email.utils
import functools
import http
import http.server
import os
import sys

# Best first.
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def accepted_encodings(header):
    """The codings an Accept-Encoding header takes (q above 0)."""
    taken = set()
    refused = set()
    for part in (header or "").split(","):
        name, _, parameters = part.strip().partition(";")
        name = name.strip().lower()
        if not name:
            continue
        quality = 1.0
        for parameter in parameters.split(";"):
            key, _, value = parameter.strip().partition("=")
            if key.strip().lower() == "q":
                try:
                    quality = float(value)
                except ValueError:
                    quality = 0.0
        (taken if quality > 0 else refused).add(name)
    if "*" in taken:
        taken |= {name for name, _ in ENCODINGS if name not in refused}
    return taken


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".data": "application/octet-stream",
        ".js": "text/javascript",
        ".webmanifest": "application/manifest+json",
    }

    def end_headers(self):
        # A rebuilt page must never meet a cached half of the old one.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split("?", 1)[0].endswith("/"):
            path = os.path.join(path, "index.html")
        if not os.path.isfile(path):
            return super().send_head()
        variants = [(name, path + suffix) for name, suffix in ENCODINGS if os.path.isfile(path + suffix)]
        if not variants:
            return super().send_head()
        taken = accepted_encodings(self.headers.get("Accept-Encoding"))
        encoding, sent = next(((name, file) for name, file in variants if name in taken), (None, path))
        try:
            body = open(sent, "rb")
        except OSError:
            self.send_error(http.HTTPStatus.NOT_FOUND, "File not found")
            return None
        try:
            status = os.fstat(body.fileno())
            # One tag per coding: a cache must not answer one coding with the other.
            tag = f'"{status.st_mtime_ns:x}-{status.st_size:x}-{encoding or "identity"}"'
            modified = email.utils.formatdate(os.stat(path).st_mtime, usegmt=True)
            matches = self.headers.get("If-None-Match")
            if matches is not None:
                unchanged = tag in [m.strip() for m in matches.split(",")] or matches.strip() == "*"
            else:
                unchanged = self.headers.get("If-Modified-Since") == modified
            self.send_response(http.HTTPStatus.NOT_MODIFIED if unchanged else http.HTTPStatus.OK)
            self.send_header("ETag", tag)
            self.send_header("Last-Modified", modified)
            self.send_header("Vary", "Accept-Encoding")
            if unchanged:
                self.end_headers()
                body.close()
                return None
            self.send_header("Content-Type", self.guess_type(path))
            if encoding:
                self.send_header("Content-Encoding", encoding)
            self.send_header("Content-Length", str(status.st_size))
            self.end_headers()
            return body
        except Exception:
            body.close()
            raise

    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    site = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=site))
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
