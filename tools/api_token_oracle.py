#!/usr/bin/env python3
"""The other products' side of the API cookie "TK_API" and of the product token, written from
their layout with python3's standard modules. Arguments: the secret file, the identifier file,
then one request:
  token <expiry> <caller text> [md5]  -> a product token ("md5": signed the old way, with the salt)
  cookie <expiry> [md5]               -> an API cookie value
  read <encoded>                      -> the decoded text, then "ok" or "bad" for a cookie's digest"""
import base64, hashlib, hmac, sys, urllib.parse

SALT = b'Wd3kP8'
secret = open(sys.argv[1], 'rb').read()
ident = open(sys.argv[2], 'rb').read()


def encode(plain):
    shifted = bytes((b * 2) % 256 for b in plain)
    return urllib.parse.quote_plus(base64.b64encode(shifted).decode(), safe='')


def decode(text):
    raw = base64.b64decode(urllib.parse.unquote_plus(text))
    return bytes(b // 2 for b in raw)


def digest(message, old):
    if old:
        return hashlib.md5(message + b':' + SALT).hexdigest().encode()
    return hmac.new(secret, message + b':' + SALT, hashlib.sha256).hexdigest().encode()


kind, args = sys.argv[3], sys.argv[4:]
old = args[-1:] == ['md5']
if kind == 'token':
    expiry = args[0].encode()
    print(encode(expiry + b':' + digest(expiry, old) + b':' + args[1].encode()))
elif kind == 'cookie':
    expiry = args[0].encode()
    print(encode(expiry + b':' + digest(expiry + b':' + ident, old)))
else:
    plain = decode(args[0])
    parts = plain.split(b':')
    ok = len(parts) == 2 and hmac.compare_digest(digest(parts[0] + b':' + ident, False), parts[1])
    print(plain.decode('latin-1'))
    print('ok' if ok else 'bad')
