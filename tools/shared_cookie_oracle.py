#!/usr/bin/env python3
"""The other products' side of the shared login cookie, written from its layout with python3's
standard modules. Reads the file named by the first argument, one request a line, every text in
hex ("-" for an empty one):
  make <key> <account cp932> <domain> <kind> <expiry> <upper>  -> the cookie value
  verify <key> <value>  -> "<ok> <account cp932> <domain> <kind> <expiry>" in hex"""
import base64, hashlib, hmac, sys, urllib.parse
h = lambda text: b'' if text == '-' else bytes.fromhex(text)
for line in open(sys.argv[1]):
    f = line.split()
    key = h(f[1])
    if f[0] == 'make':
        account = h(f[2]).decode('cp932').encode('utf-8')
        payload = b':'.join([base64.b64encode(account), h(f[3]), h(f[4]), f[5].encode()])
        sig = hmac.new(key, payload, hashlib.sha256).hexdigest()
        if f[6] == '1':
            sig = sig.upper()
        print(urllib.parse.quote(base64.b64encode(payload).decode() + ':' + sig, safe=''))
    else:
        value = urllib.parse.unquote_plus(h(f[2]).decode())
        encoded, sig = value.split(':', 1)
        payload = base64.b64decode(encoded)
        ok = hmac.compare_digest(hmac.new(key, payload, hashlib.sha256).hexdigest(), sig)
        account, domain, kind, expiry = payload.split(b':', 3)
        account = base64.b64decode(account).decode('utf-8').encode('cp932')
        print(int(ok), account.hex() or '-', domain.hex() or '-', kind.hex(), int(expiry))
