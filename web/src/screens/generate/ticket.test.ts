import { describe, expect, it } from 'vitest';
import { parseTicket } from './DeliveryCard';

describe('delivery ticket', () => {
  it('tells a storage download from a direct read and keeps a given transfer id', () => {
    expect(parseTicket('{"urls":["https://s/1"],"transferId":"t-1"}')).toMatchObject({
      kind: 'download',
      transferId: 't-1',
    });
    const direct = parseTicket('{"url":"https://d/fn","requestId":"r"}');
    expect(direct).toMatchObject({ kind: 'direct', requestId: 'r' });
    expect(typeof direct !== 'string' && direct.transferId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it.each([
    ['{oops', '不是有效的 JSON'],
    ['[1,2]', '必须是 JSON 对象'],
    ['{"requestId":"r"}', '缺少 urls'],
  ])('refuses %s', (text, error) => expect(parseTicket(text)).toContain(error));
});
