#!/bin/sh
# Keys and certificates for the certificate tests. Keys come from the
# openssl command; the certificates with unusual names, dates and
# extensions from python3-cryptography (make_certs.py).
set -e
cd "$(dirname "$0")"
openssl genrsa -traditional -out rsa1024.pem 1024 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa2048.pem
openssl pkey -in rsa2048.pem -outform DER -out rsa2048.der
for c in P-224 P-256 P-384 P-521; do
  openssl ecparam -name $c -genkey -noout -out ec-$c.pem
done
openssl pkcs8 -topk8 -in rsa2048.pem -v2 aes256 -passout pass:secret -out rsa2048-aes.p8.pem
openssl pkcs8 -topk8 -in ec-P-256.pem -v2 aes128 -v2prf hmacWithSHA1 -passout pass:secret \
  -out ec-P-256-aes128.p8.pem
openssl pkcs8 -topk8 -in rsa1024.pem -v2 des3 -passout pass:secret -out rsa1024-des3.p8.pem
openssl pkcs8 -topk8 -in rsa1024.pem -v2 aes256 -passout pass:secret -outform DER \
  -out rsa1024-aes.p8.der
openssl genpkey -algorithm ED25519 -out ed25519.pem

# A server certificate with every kind of alternative name.
cat > server.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
C = GB
O = Example
CN = host
[ext]
subjectAltName = DNS:host.example, IP:192.0.2.1, IP:2001:db8::1, email:admin@example.com, otherName:1.3.6.1.4.1.311.20.2.3;UTF8:user@EXAMPLE.COM, DNS:second.example
keyUsage = critical, digitalSignature, keyEncipherment, decipherOnly
extendedKeyUsage = serverAuth, clientAuth
crlDistributionPoints = URI:ldap://ldap.example/cn=crl, URI:http://crl.example/ca.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example/, OCSP;URI:ftp://ocsp.example/, caIssuers;URI:http://ca.example/ca.crt
CNF
openssl req -x509 -new -key rsa2048.pem -config server.cnf -days 36500 -sha256 -set_serial 4660 \
  -out server.pem
openssl x509 -in server.pem -outform DER -out server.der
openssl req -x509 -new -key ec-P-384.pem -subj "/CN=ec host" -days 36500 -out ec-P-384.cert.pem
rm server.cnf
/usr/bin/python3 make_certs.py
